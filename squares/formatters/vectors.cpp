// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The vector formatter: eight squares at a time in the compiler's own
// vectors, for arm64, ppc64el and the other targets with vector registers.
#include "common.h"

#include <cstring>

namespace vectors {
namespace {

// Eight lanes in the compilers' own vectors, which GCC and Clang turn into
// SSE2 on x86-64 and NEON on arm64, and into word operations on a target
// without vector registers. Vectors go to functions by reference: where the
// vector registers are not in use, GCC refuses to pass one by value.
using Lanes = std::uint16_t __attribute__((vector_size(16)));
using Signed = std::int16_t __attribute__((vector_size(16)));
using Quads = std::uint32_t __attribute__((vector_size(16))); // four bytes a lane
using Halves = std::uint64_t __attribute__((vector_size(16)));
constexpr int lanes = 8;

// The two multipliers of 16-bit multiplications. The compiler replaces a
// multiplication by a known constant with a chain of shifts and adds, which
// costs this loop more than the one multiplication; read from a volatile,
// they stay unknown. A digit pair comes out of 256v - 2559t on a
// little-endian machine, where a lane's lower byte lies first, and out of
// v + 246t = 256t + (v - 10t) on a big-endian one, where its higher byte does.
struct Multipliers {
    Lanes hundred, pair;
};

Multipliers multipliers()
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    volatile std::uint16_t hundred = 100, pair = 2559;
#elif __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    volatile std::uint16_t hundred = 100, pair = 246;
#else
#error "a byte order neither little nor big endian"
#endif
    return {Lanes{} + hundred, Lanes{} + pair};
}

// A number v < 100 in each lane to its two ASCII digits, tens first in
// memory. The compiler divides by 10 with a multiplication and a shift.
[[gnu::always_inline]] inline void digit_pairs(const Lanes& v, Quads& text, const Multipliers& m)
{
    const Lanes t = v / 10;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const Lanes pairs = (v << 8) - t * m.pair;
#else
    const Lanes pairs = v + t * m.pair;
#endif
    text = (Quads)(pairs | 0x3030);
}

// Fields below 10^4, one in each lane, to four ASCII digits each: lanes 0-3
// in `low` and lanes 4-7 in `high`, a field per 32-bit lane. The shuffles
// move whole lanes, which keeps them right in either byte order.
[[gnu::always_inline]] inline void to_text(const Lanes& f, Quads& low, Quads& high,
                                           const Multipliers& m)
{
    const Lanes q = f / 100;
    const Lanes r = f - q * m.hundred;
    digit_pairs(__builtin_shufflevector(q, r, 0, 8, 1, 9, 2, 10, 3, 11), low, m);
    digit_pairs(__builtin_shufflevector(q, r, 4, 12, 5, 13, 6, 14, 7, 15), high, m);
}

// One square: 8 bytes of blank and prefix at pos - 1, then 16 bytes of which
// the first field_digits are its last digits. What lies past them is
// overwritten by the next square, or by the blank that ends the run.
[[gnu::always_inline]] inline void put(char*& pos, const Prefixes<lanes>& prefixes, int lane,
                                       const Quads& digits, std::ptrdiff_t field_digits)
{
    std::memcpy(pos - 1, prefixes.text[lane], 8);
    std::memcpy(pos + prefixes.length[lane], &digits, sizeof digits);
    pos += prefixes.length[lane] + field_digits + 1; // and the blank, which the next prefix holds
}

// The squares of lanes first..first+3, whose fields are given as text, one
// field per 32-bit lane. Each square's text goes into 16 bytes of which only
// the first 4 * Fields count.
template <int Fields>
[[gnu::always_inline]] inline void put_four(char*& pos, const Prefixes<lanes>& prefixes, int first,
                                            const Quads (&text)[Fields])
{
    Quads square[4];
    if constexpr (Fields == 2) {
        const Quads s01 = __builtin_shufflevector(text[1], text[0], 0, 4, 1, 5);
        const Quads s23 = __builtin_shufflevector(text[1], text[0], 2, 6, 3, 7);
        square[0] = s01;
        square[1] = __builtin_shufflevector(s01, s01, 2, 3, 2, 3);
        square[2] = s23;
        square[3] = __builtin_shufflevector(s23, s23, 2, 3, 2, 3);
    } else {
        // The top two fields, then the lowest one (twice, filling the 16 bytes).
        const Quads top01 = __builtin_shufflevector(text[2], text[1], 0, 4, 1, 5);
        const Quads low01 = __builtin_shufflevector(text[0], text[0], 0, 4, 1, 5);
        const Quads top23 = __builtin_shufflevector(text[2], text[1], 2, 6, 3, 7);
        const Quads low23 = __builtin_shufflevector(text[0], text[0], 2, 6, 3, 7);
        square[0] = __builtin_shufflevector(top01, low01, 0, 1, 4, 5);
        square[1] = __builtin_shufflevector(top01, low01, 2, 3, 6, 7);
        square[2] = __builtin_shufflevector(top23, low23, 0, 1, 4, 5);
        square[3] = __builtin_shufflevector(top23, low23, 2, 3, 6, 7);
    }
    for (int j = 0; j < 4; ++j)
        put(pos, prefixes, first + j, square[j], std::ptrdiff_t{4} * Fields);
}

} // namespace

// Writes the next `count` squares from k on, rounded down to a multiple of
// eight, and returns the running number after the last one written. With 2
// fields, the squares of k..k+count-1 lie from 10^8 to 10^12; with 3, from
// 10^12 to 2^62.
template <int Fields>
[[gnu::noinline]] std::uint64_t squares_in_fields(char*& cursor, std::uint64_t k,
                                                  std::uint64_t count)
{
    const Lanes_start<lanes, Fields> start(k);
    Prefixes<lanes> prefixes = start.prefixes;
    Lanes f[Fields], d[Fields];
    std::memcpy(f, start.fields, sizeof f);
    std::memcpy(d, start.increments, sizeof d);
    const Multipliers m = multipliers();

    char* pos = cursor; // a local, so that it stays in a register
    const std::uint64_t steps = count / lanes;
    for (std::uint64_t step = 0; step < steps; ++step) {
        Quads low[Fields], high[Fields];
        for (int i = 0; i < Fields; ++i)
            to_text(f[i], low[i], high[i], m);
        put_four(pos, prefixes, 0, low);
        put_four(pos, prefixes, 4, high);

        // Every lane moves on by eight. Each field gains the field of d and
        // the carry from the field below, at most 9999 + 9999 + 1, so one
        // subtraction of 10^4 settles it. A comparison gives -1 where true.
        Lanes carry{}; // -1 in a lane that carries
        for (int i = 0; i < Fields; ++i) {
            f[i] = f[i] + d[i] - carry;
            carry = (Lanes)((Signed)f[i] > 9999);
            f[i] -= carry & 10'000;
        }
        // A carry out of the top field adds 1 to the prefix; seen at once in
        // the two halves of the register.
        if (const auto any = (Halves)carry; any[0] | any[1])
            for (int j = 0; j < lanes; ++j)
                if (carry[j])
                    prefixes.increment(j);
        // d grows by 128, with the same carry.
        d[0] += 2 * lanes * lanes;
        for (int i = 0; i + 1 < Fields; ++i) {
            const auto over = (Lanes)((Signed)d[i] > 9999);
            d[i] -= over & 10'000;
            d[i + 1] -= over;
        }
    }
    pos[-1] = ' ';
    cursor = pos;
    return k + lanes * steps;
}

// The two that the dispatch calls.
template std::uint64_t squares_in_fields<2>(char*& cursor, std::uint64_t k, std::uint64_t count);
template std::uint64_t squares_in_fields<3>(char*& cursor, std::uint64_t k, std::uint64_t count);

} // namespace vectors
