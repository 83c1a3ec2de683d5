// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// How long a test may wait for something before it calls it hung. Every
// deadline in the suite is there to catch a hang, never to judge speed, so
// each stretches with the place the test runs: by ZAHLEN_TIME_FACTOR, a
// whole number that a slow or crowded machine, or the runner that boots a
// target's kernel under emulation, sets (1 where it is unset); by ten more
// under qemu-user, which CTest names in ZAHLEN_EMULATOR; and by ten more
// under a checker such as valgrind (ZAHLEN_UNDER), which starts a program
// in half a second and runs it some 25 times slower than it runs alone.
#pragma once

#include <charconv>
#include <cstdlib>
#include <cstring>

inline long time_factor()
{
    long factor = 1;
    if (const char* given = std::getenv("ZAHLEN_TIME_FACTOR")) {
        const char* end = given + std::strlen(given);
        long value = 0;
        const auto [at, error] = std::from_chars(given, end, value);
        if (error == std::errc{} && at == end && value > 0)
            factor = value;
    }
    const char* emulator = std::getenv("ZAHLEN_EMULATOR");
    if (emulator != nullptr && *emulator != '\0')
        factor *= 10;
    if (std::getenv("ZAHLEN_UNDER") != nullptr)
        factor *= 10;
    return factor;
}

// A deadline as it holds here.
template <class Duration>
Duration scaled(Duration limit)
{
    return limit * time_factor();
}
