// The output path of squares: the squares of a run of numbers, formatted in
// large blocks and handed to the stream a block at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

enum class Formatter {
    fast,     // eight squares at a time in SSE2 registers, on x86-64
    portable, // one square at a time with std::to_chars
};

// Writes the square of every running number from first to last, each followed
// by one blank. Returns the first running number whose square would overflow,
// if any, after writing the squares before it. Stops at the first write that
// fails, which leaves the error indicator of `out` set. When `out` is a pipe,
// asks for a larger pipe buffer first.
std::optional<std::uint64_t> print_squares(std::FILE* out, std::uint64_t first, std::uint64_t last,
                                           Formatter formatter = Formatter::fast);
