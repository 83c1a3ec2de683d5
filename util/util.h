// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// What squares and adder share: reading an answer from one line of standard
// input, and the square arithmetic.
//
// A reader that cannot deliver an answer prints one German sentence saying
// why and returns INPUT_ERROR; its caller only compares with INPUT_ERROR and
// ends the program on a match.
//
// Everything here is C++ on top of the C library, without the C++ runtime,
// so that the programs need libc alone at run time. The square arithmetic is
// defined below, the rest in util.cpp and, for the confinement, in
// confinement.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

// What a reader returns when it has printed a message instead of an answer.
// It is no number, so no answer can be mistaken for it.
inline constexpr std::nullopt_t INPUT_ERROR = std::nullopt;

// Takes a line as getline delivered it, all of its bytes, and overwrites its
// one trailing line feed, if it has one, with a zero byte. Returns the text
// without it. Nothing else is removed: a carriage return before it stays and
// fails the checks below, and so does a zero byte anywhere in the line.
std::string_view null_terminate(std::span<char> line) noexcept;

// An optional single sign, then one or more digits, and nothing else.
bool is_int(std::string_view text) noexcept;

// An optional single sign, then digits with at most one decimal point among
// them, at least one digit, and nothing else: 5. and .5 pass, 1.2.3 fails.
bool is_num(std::string_view text) noexcept;

bool is_positive_int(std::int32_t value) noexcept;

// Read one line, check it with is_int and convert it in base 10. A value
// outside the signed 32-bit range is refused with a message of its own.
// Without arguments the reader takes standard input and prints its messages
// to standard output.
std::optional<std::int32_t> get_clean_int() noexcept;
std::optional<std::int32_t> get_clean_int(std::FILE* in, std::FILE* out) noexcept;

// Read one line, check it with is_num and convert it to the nearest double.
// Beyond the range of a double the value is infinite, below it the nearest
// value a double holds, down to 0; neither is an error.
std::optional<double> get_clean_num() noexcept;
std::optional<double> get_clean_num(std::FILE* in, std::FILE* out) noexcept;

// Answers the two options that every command answers, on standard output:
// --help with `usage` and --version with `version`; where both stand on the
// line, --help is answered, whichever comes first. Returns the exit status
// when it answered one, and nothing when the command line asks for the
// dialogue: every other argument is ignored, as is everything after "--".
std::optional<int> answer_option(int argc, char* const argv[], const char* usage,
                                 const char* version) noexcept;

// Flushes standard output. True when every byte written to it so far has
// arrived, so that a write error that shows only now still counts.
bool flush_stdout() noexcept;

// True exactly when n * n does not fit into 64 unsigned bits. Since
// (2^32 - 1)^2 < 2^64 <= (2^32)^2, that is exactly when n does not fit into
// 32 bits: the test needs neither the product nor a division.
constexpr bool will_square_overflow(std::uint64_t n) noexcept
{
    return n > 0xFFFF'FFFFu;
}

// n * n, formed after widening to 64 bits, so it is exact for every 32-bit n:
// never negative and at most 2^62.
constexpr std::uint64_t square(std::int32_t n) noexcept
{
    const std::int64_t wide = n;
    return static_cast<std::uint64_t>(wide * wide);
}

// Confines the process to the streams it already holds, where the build
// carries the confinement (Linux on a known architecture, ZAHLEN_SANDBOX):
// from then on it can read standard input, write standard output, manage its
// memory without making any of it executable, and end; every other system
// call fails with ENOSYS. True when the confinement is in place; false where
// the build leaves it out or the kernel refuses it, and the process then runs
// as before.
bool confine_to_streams() noexcept;

// True when the build carries the confinement, whether or not the kernel
// will take it.
bool confinement_built() noexcept;
