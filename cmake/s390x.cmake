# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 64-bit IBM Z, big-endian (s390x), with Debian's cross compiler
# s390x-linux-gnu-g++; the tests run under qemu-s390x.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZAHLEN_TARGET s390x-linux-gnu)
set(ZAHLEN_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
