# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 64-bit LoongArch (loong64), with Debian's cross compiler
# loongarch64-linux-gnu-g++, which unstable has and Debian 12 lacks; the
# tests run under qemu-loongarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR loongarch64)
set(ZAHLEN_TARGET loongarch64-linux-gnu)
set(ZAHLEN_QEMU loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
