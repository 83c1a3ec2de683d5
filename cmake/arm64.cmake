# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm (arm64), with Debian's cross compiler
# aarch64-linux-gnu-g++; the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZAHLEN_TARGET aarch64-linux-gnu)
set(ZAHLEN_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
