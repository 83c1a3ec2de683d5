# What every cross toolchain file here shares: Debian's cross compilers for
# ZAHLEN_TARGET, libraries and headers from the target's own folder, the
# programs that the build runs (Python, gzip) from the host.
set(CMAKE_C_COMPILER ${ZAHLEN_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${ZAHLEN_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${ZAHLEN_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GoogleTest comes as a library for the host alone; the tests build it for
# the target from the sources that Debian ships with it.
set(ZAHLEN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
