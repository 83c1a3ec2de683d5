# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 32-bit MIPS, little-endian (mipsel), with Debian's cross compiler
# mipsel-linux-gnu-g++; the tests run under qemu-mipsel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(ZAHLEN_TARGET mipsel-linux-gnu)
set(ZAHLEN_QEMU mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
