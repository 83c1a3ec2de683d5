# Cross build for 32-bit x86 (i386), with Debian's cross compiler
# i686-linux-gnu-g++; the tests run under qemu-user, which takes the
# target's libraries from their folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZAHLEN_TARGET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static -L /usr/i686-linux-gnu)
