# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 32-bit x86 (i386), with Debian's cross compiler
# i686-linux-gnu-g++; the tests run under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZAHLEN_TARGET i686-linux-gnu)
set(ZAHLEN_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
