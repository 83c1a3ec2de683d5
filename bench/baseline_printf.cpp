// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Baseline output path: one printf("%llu ") per square, the obvious way.
#include "print_squares.h"
#include "util.h"

#include <cstdio>

std::optional<std::uint64_t> print_squares(std::FILE* out, SquaresBlock&, std::uint64_t first,
                                           std::uint64_t last, Formatter)
{
    for (std::uint64_t k = first; k <= last; ++k) {
        if (will_square_overflow(k))
            return k;
        if (std::fprintf(out, "%llu ",
                         static_cast<unsigned long long>(square(static_cast<std::int32_t>(k)))) < 0)
            return std::nullopt;
    }
    return std::nullopt;
}
