# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# Cross build for 64-bit RISC-V (riscv64), with Debian's cross compiler
# riscv64-linux-gnu-g++; the tests run under qemu-riscv64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ZAHLEN_TARGET riscv64-linux-gnu)
set(ZAHLEN_QEMU riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
