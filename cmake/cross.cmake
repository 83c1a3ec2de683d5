# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
# What every cross toolchain file here shares: Debian's cross compilers for
# ZAHLEN_TARGET, libraries and headers from the target's own folder, the
# programs that the build runs (Python, gzip) from the host, and qemu-user
# for the architecture that ZAHLEN_QEMU names, which runs the tests and takes
# the target's libraries from their folder.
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
# Debian 12's qemu-user-static names its emulators qemu-<arch>-static; later
# releases' qemu-user names them qemu-<arch>.
find_program(ZAHLEN_QEMU_PROGRAM NAMES qemu-${ZAHLEN_QEMU}-static qemu-${ZAHLEN_QEMU}
             DOC "qemu-user for the target, which runs the tests")
if(NOT ZAHLEN_QEMU_PROGRAM)
  message(FATAL_ERROR "Neither qemu-${ZAHLEN_QEMU}-static nor qemu-${ZAHLEN_QEMU} was found; "
                      "qemu-user-static or qemu-user has them")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZAHLEN_QEMU_PROGRAM} -L /usr/${ZAHLEN_TARGET})
