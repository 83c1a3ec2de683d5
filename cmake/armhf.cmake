# Cross build for 32-bit Arm with hardware floating point (armhf), with Debian's cross compiler
# arm-linux-gnueabihf-g++; the tests run under qemu-user, which takes the
# target's libraries from their folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZAHLEN_TARGET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
