# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 64-bit POWER, little-endian (ppc64el), with Debian's cross compiler
# powerpc64le-linux-gnu-g++; the tests run under qemu-ppc64le.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(ZAHLEN_TARGET powerpc64le-linux-gnu)
set(ZAHLEN_QEMU ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
