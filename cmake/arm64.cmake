# Cross build for 64-bit Arm (arm64), with Debian's cross compiler
# aarch64-linux-gnu-g++; the tests run under qemu-user, which takes the
# target's libraries from their folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZAHLEN_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
