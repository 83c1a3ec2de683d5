# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 64-bit MIPS, little-endian (mips64el), with Debian's cross compiler
# mips64el-linux-gnuabi64-g++; the tests run under qemu-mips64el.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(ZAHLEN_TARGET mips64el-linux-gnuabi64)
set(ZAHLEN_QEMU mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
