// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The output path of squares: the squares of a run of numbers, formatted in
// large blocks and handed to the stream a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

// The ways to format squares. Each fast one takes squares from 10^8 to 2^62
// in lanes; below and above, and in to_chars, one square at a time.
enum class Formatter {
    fastest,  // the first of formatters(): what squares uses
    sse2,     // eight squares at a time in SSE2 registers, with x86-64 intrinsics
    vectors,  // eight at a time in the compiler's vectors: SSE2 on x86-64, NEON on arm64
    words,    // two at a time in 64-bit words: for targets without vector registers
    to_chars, // one at a time with std::to_chars: the reference
};

// The formatter's name, as tests and benchmarks show it.
const char* name(Formatter formatter);

// The formatters this build has, the fastest first: the one squares uses.
std::span<const Formatter> formatters();

// The text of a run of squares on its way out: 256 KiB, which stays in the
// cache and keeps write calls rare, with room around it for the fast
// formatter, which stores a blank in front of each square and 16 bytes at a
// time. The caller owns it, so that print_squares keeps nothing between
// calls and needs no heap; a block in static storage is touched only as far
// as the squares reach.
struct SquaresBlock {
    static constexpr std::ptrdiff_t size = std::ptrdiff_t{256} * 1024;
    alignas(64) char storage[8 + size + 64];
};

// Writes the square of every running number from first to last, each followed
// by one blank. Returns the first running number whose square would overflow,
// if any, after writing the squares before it. Stops at the first write that
// fails, which leaves the error indicator of `out` set. When `out` is a pipe,
// asks for a larger pipe buffer first. The text goes through `block`.
std::optional<std::uint64_t> print_squares(std::FILE* out, SquaresBlock& block, std::uint64_t first,
                                           std::uint64_t last,
                                           Formatter formatter = Formatter::fastest);
