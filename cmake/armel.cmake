# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 32-bit Arm with software floating point (armel), with Debian's cross compiler
# arm-linux-gnueabi-g++; the tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZAHLEN_TARGET arm-linux-gnueabi)
set(ZAHLEN_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
