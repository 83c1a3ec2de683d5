// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Baseline output paths that format one square at a time into a 64 KiB block:
// std::to_chars, or fmt::format_int when built with BASELINE_FMT.
#include "print_squares.h"
#include "util.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#if defined(BASELINE_FMT)
#include <fmt/format.h>
#endif

std::optional<std::uint64_t> print_squares(std::FILE* out, SquaresBlock&, std::uint64_t first,
                                           std::uint64_t last, Formatter)
{
    static char block[65536];
    char* pos = block;
    for (std::uint64_t k = first; k <= last; ++k) {
        if (will_square_overflow(k))
            return k;
        if (block + sizeof block - pos < 21) {
            const auto length = static_cast<std::size_t>(pos - block);
            if (std::fwrite(block, 1, length, out) != length)
                return std::nullopt;
            pos = block;
        }
        const auto value = square(static_cast<std::int32_t>(k));
#if defined(BASELINE_FMT)
        const fmt::format_int text(value);
        std::memcpy(pos, text.data(), text.size());
        pos += text.size();
#else
        pos = std::to_chars(pos, pos + 20, value).ptr;
#endif
        *pos++ = ' ';
    }
    std::fwrite(block, 1, static_cast<std::size_t>(pos - block), out);
    return std::nullopt;
}
