// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// What the fast formatters of squares share: which of them a build ships,
// the lanes, the prefix and the bounds they all keep to, and the entry that
// each one, in a file of its own (sse2.cpp, vectors.cpp, words.cpp), offers
// the dispatch in print_squares.cpp.
#pragma once

#include "util.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

// The formatter that squares ships: the one a build names, or else SSE2
// intrinsics on a target with SSE2 (x86-64), the compiler's vectors on one
// with other vector registers (NEON on arm64, AltiVec on ppc64el, the z13
// vector facility), and words on one without (armel, armhf, i386, mips64el,
// mipsel, riscv64, s390x before z13) and on loong64, whose vectors (LSX) ran
// five times slower than words under qemu-user.
#if defined(ZAHLEN_FORMATTER_WORDS)
#define ZAHLEN_SHIPPED Formatter::words
#elif defined(ZAHLEN_FORMATTER_VECTORS)
#define ZAHLEN_SHIPPED Formatter::vectors
#elif defined(__SSE2__)
#define ZAHLEN_SSE2_FORMATTER 1
#define ZAHLEN_SHIPPED Formatter::sse2
#elif defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__VX__)
#define ZAHLEN_SHIPPED Formatter::vectors
#else
#define ZAHLEN_SHIPPED Formatter::words
#endif

// The number of decimal digits of n.
constexpr int digit_count(std::uint64_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// The fast formatters follow consecutive running numbers in lanes: eight at
// once for the vector formatters, one in each 16-bit lane of a 16-byte
// register, and two for the word formatter. They keep the last eight or
// twelve digits of each lane's square as numbers, the vector formatters in
// two or three base-10000 fields, a register per field (field 0 holds the
// last four digits of each lane's square, field 1 the four before them, and
// so on), the word formatter as one decimal digit a byte. The digits above
// them, the prefix, change seldom and are kept as text, one per lane.
//
// With L lanes, lane j moves from k+j to k+j+L, so its square grows by
// d = (k+j+L)^2 - (k+j)^2 = 2L(k+j) + L^2, and d itself by 2L^2. A step adds d
// with a decimal carry instead of dividing, and turns the digits into text
// with a few multiplications or none, L squares at a time. A run ends when
// the block is full; the next one starts from exact squares.

constexpr std::uint64_t e4 = 10'000, e12 = e4 * e4 * e4;

// Two fields hold digits, not leading zeros, from 10^4 on; three from 10^6 on.
// Below 2^31 the prefix has at most 7 digits and the fields of d stay below
// 10^4; with two fields, d stays below 10^8.
constexpr std::uint64_t fast_from = 10'000, three_fields_from = 1'000'000,
                        fast_until = std::uint64_t{1} << 31;

// The bounds as the compiler sees them, for at most 8 lanes. A lane runs at
// most 15 past the end of its range: seven lanes beyond the last number, and
// one step more.
constexpr std::uint64_t max_lanes = 8, past_end = 2 * max_lanes - 1;
static_assert(digit_count(fast_from * fast_from) == 9, "two full fields from 10^4 on");
static_assert(digit_count(three_fields_from * three_fields_from) == 13,
              "three full fields from 10^6 on");
// The largest n whose square has 19 digits; its square is formed in 64 bits
// without wrapping, where (2^32)^2 would wrap to 0.
constexpr std::uint64_t e19 = 10'000'000'000'000'000'000u, root_e19 = 3'162'277'660;
static_assert(root_e19 * root_e19 < e19 && (root_e19 + 1) * (root_e19 + 1) >= e19);
static_assert(fast_until + past_end <= root_e19, "at most 19 digits: a prefix of at most 7");
static_assert(!will_square_overflow(fast_until + past_end), "no square overflows");
static_assert(2 * max_lanes * (three_fields_from + past_end) + max_lanes * max_lanes < e4 * e4,
              "d in two fields");
static_assert(2 * max_lanes * (fast_until + past_end) + max_lanes * max_lanes < e12,
              "d in three fields");
static_assert(9999 + 9999 + 1 <= INT16_MAX, "a field and its carry in a signed 16-bit lane");
static_assert(9999 + 2 * max_lanes * max_lanes <= INT16_MAX, "d's lowest field and its growth");

// The prefix of each lane's square as text: a blank, then at most 7 digits,
// since squares below 2^62 have at most 19. The blank ends the square before.
template <int Lanes>
struct Prefixes {
    char text[Lanes][8];
    std::ptrdiff_t length[Lanes];

    void set(int lane, std::uint64_t prefix)
    {
        text[lane][0] = ' ';
        length[lane] = std::to_chars(text[lane] + 1, text[lane] + 8, prefix).ptr - (text[lane] + 1);
    }

    // Adds 1 to the decimal text of a lane's prefix. Below 2^31 it never
    // grows past 7 digits, even for the lanes' state after the last step.
    void increment(int lane)
    {
        char* digit = text[lane] + length[lane];
        while (*digit == '9')
            *digit-- = '0';
        if (digit == text[lane]) { // all nines: one digit more
            text[lane][1] = '1';
            text[lane][++length[lane]] = '0';
        } else {
            ++*digit;
        }
    }
};

// The first state of the vector formatters' lanes, from exact squares: the
// prefixes, and the fields of each lane's square and of its d.
template <int Lanes, int Fields>
struct Lanes_start {
    Prefixes<Lanes> prefixes{};
    std::uint16_t fields[Fields][Lanes]{}, increments[Fields][Lanes]{};

    explicit Lanes_start(std::uint64_t k)
    {
        constexpr std::uint64_t field_range = Fields == 2 ? e4 * e4 : e12;
        for (int j = 0; j < Lanes; ++j) {
            const std::uint64_t s = (k + j) * (k + j);
            prefixes.set(j, s / field_range);
            constexpr std::uint64_t lanes = Lanes;
            std::uint64_t low = s % field_range, d = 2 * lanes * (k + j) + lanes * lanes;
            for (int i = 0; i < Fields; ++i, low /= e4, d /= e4) {
                fields[i][j] = static_cast<std::uint16_t>(low % e4);
                increments[i][j] = static_cast<std::uint16_t>(d % e4);
            }
        }
    }
};

// Each fast formatter writes the next `count` squares from k on, rounded down
// to a multiple of its lanes, and returns the running number after the last
// one written: with 2 fields for running numbers from fast_from to
// three_fields_from, with 3 from there to fast_until. Each formatter's file
// defines both.
#if defined(ZAHLEN_SSE2_FORMATTER)
namespace sse2 {
template <int Fields>
std::uint64_t squares_in_fields(char*& cursor, std::uint64_t k, std::uint64_t count);
}
#endif
namespace vectors {
template <int Fields>
std::uint64_t squares_in_fields(char*& cursor, std::uint64_t k, std::uint64_t count);
}
namespace words {
template <int Fields>
std::uint64_t squares_in_fields(char*& cursor, std::uint64_t k, std::uint64_t count);
}
