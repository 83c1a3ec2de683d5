# Cross build for 64-bit IBM Z, big-endian (s390x), with Debian's cross compiler
# s390x-linux-gnu-g++; the tests run under qemu-user, which takes the
# target's libraries from their folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZAHLEN_TARGET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
