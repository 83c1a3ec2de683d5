// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The SSE2 formatter: eight squares at a time in SSE2 registers, written
// with the intrinsics, for x86-64.
#include "common.h"

#if defined(ZAHLEN_SSE2_FORMATTER)
#include <emmintrin.h>

#include <cstring>

namespace sse2 {
namespace {

// True when (v * multiplier) >> shift is v / divisor for every v below `below`.
constexpr bool divides_exactly(std::uint32_t multiplier, int shift, std::uint32_t divisor,
                               std::uint32_t below)
{
    for (std::uint32_t v = 0; v < below; ++v)
        if ((v * multiplier) >> shift != v / divisor)
            return false;
    return true;
}

// The two multipliers of pmullw steps. The compiler replaces a multiplication
// by a known constant with a chain of shifts and adds, which costs this loop
// more than the one multiplication; read from a volatile, they stay unknown.
struct Multipliers {
    __m128i hundred, t2559;
};

Multipliers multipliers()
{
    volatile std::int16_t hundred = 100, t2559 = 2559;
    return {_mm_set1_epi16(hundred), _mm_set1_epi16(t2559)};
}

// A number v < 100 in each 16-bit lane to its two ASCII digits, tens first in
// memory. t = v / 10 is (v * 6554) >> 16, exact for v < 100, and the lane
// value t + 256 * (v - 10t) equals 256v - 2559t.
static_assert(divides_exactly(6554, 16, 10, 100));
[[gnu::always_inline]] inline __m128i digit_pairs(__m128i v, const Multipliers& m)
{
    const __m128i t = _mm_mulhi_epu16(v, _mm_set1_epi16(6554));
    const __m128i pairs = _mm_sub_epi16(_mm_slli_epi16(v, 8), _mm_mullo_epi16(t, m.t2559));
    return _mm_or_si128(pairs, _mm_set1_epi8('0'));
}

// Fields below 10^4, one in each 16-bit lane, to four ASCII digits each: lanes
// 0-3 in `low` and lanes 4-7 in `high`, a field per 32-bit lane.
// f / 100 is (f * 5243) >> 19, exact for f < 10^4.
static_assert(divides_exactly(5243, 19, 100, 10'000));
[[gnu::always_inline]] inline void to_text(__m128i f, __m128i& low, __m128i& high,
                                           const Multipliers& m)
{
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(f, _mm_set1_epi16(5243)), 3);
    const __m128i r = _mm_sub_epi16(f, _mm_mullo_epi16(q, m.hundred));
    low = digit_pairs(_mm_unpacklo_epi16(q, r), m);
    high = digit_pairs(_mm_unpackhi_epi16(q, r), m);
}

// One square: 8 bytes of blank and prefix at pos - 1, then 16 bytes of which
// the first field_digits are its last digits. What lies past them is
// overwritten by the next square, or by the blank that ends the run. No
// square here can overflow: the fast way ends at fast_until, below 2^32.
[[gnu::always_inline]] inline void put(char*& pos, const Prefixes<8>& prefixes, int lane,
                                       __m128i digits, std::ptrdiff_t field_digits)
{
    std::memcpy(pos - 1, prefixes.text[lane], 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + prefixes.length[lane]), digits);
    pos += prefixes.length[lane] + field_digits + 1; // and the blank, which the next prefix holds
}

// The squares of lanes first..first+3, whose fields are given as text, one
// field per 32-bit lane. Each square's text goes into 16 bytes of which only
// the first 4 * Fields count.
template <int Fields>
[[gnu::always_inline]] inline void put_four(char*& pos, const Prefixes<8>& prefixes, int first,
                                            const __m128i (&text)[Fields])
{
    __m128i square[4];
    if constexpr (Fields == 2) {
        const __m128i s01 = _mm_unpacklo_epi32(text[1], text[0]);
        const __m128i s23 = _mm_unpackhi_epi32(text[1], text[0]);
        square[0] = s01;
        square[1] = _mm_unpackhi_epi64(s01, s01);
        square[2] = s23;
        square[3] = _mm_unpackhi_epi64(s23, s23);
    } else {
        // The top two fields, then the lowest one (twice, filling the 16 bytes).
        const __m128i top01 = _mm_unpacklo_epi32(text[2], text[1]);
        const __m128i low01 = _mm_unpacklo_epi32(text[0], text[0]);
        const __m128i top23 = _mm_unpackhi_epi32(text[2], text[1]);
        const __m128i low23 = _mm_unpackhi_epi32(text[0], text[0]);
        square[0] = _mm_unpacklo_epi64(top01, low01);
        square[1] = _mm_unpackhi_epi64(top01, low01);
        square[2] = _mm_unpacklo_epi64(top23, low23);
        square[3] = _mm_unpackhi_epi64(top23, low23);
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
    const Lanes_start<8, Fields> start(k);
    Prefixes<8> prefixes = start.prefixes;
    __m128i f[Fields], d[Fields];
    for (int i = 0; i < Fields; ++i) {
        f[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start.fields[i]));
        d[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start.increments[i]));
    }
    const Multipliers m = multipliers();

    char* pos = cursor; // a local, so that it stays in a register
    const std::uint64_t steps = count / 8;
    for (std::uint64_t step = 0; step < steps; ++step) {
        __m128i low[Fields], high[Fields];
        for (int i = 0; i < Fields; ++i)
            to_text(f[i], low[i], high[i], m);
        put_four(pos, prefixes, 0, low);
        put_four(pos, prefixes, 4, high);

        // Every lane moves on by eight. Each field gains the field of d and
        // the carry from the field below, at most 9999 + 9999 + 1, so one
        // subtraction of 10^4 settles it.
        __m128i carry = _mm_setzero_si128(); // -1 in a lane that carries
        for (int i = 0; i < Fields; ++i) {
            f[i] = _mm_sub_epi16(_mm_add_epi16(f[i], d[i]), carry);
            carry = _mm_cmpgt_epi16(f[i], _mm_set1_epi16(9999));
            f[i] = _mm_sub_epi16(f[i], _mm_and_si128(carry, _mm_set1_epi16(10'000)));
        }
        // A carry out of the top field adds 1 to the prefix; two mask bits a lane.
        if (const int lanes = _mm_movemask_epi8(carry))
            for (int j = 0; j < 8; ++j)
                if (lanes & (1 << (2 * j)))
                    prefixes.increment(j);
        // d grows by 128, with the same carry.
        d[0] = _mm_add_epi16(d[0], _mm_set1_epi16(128));
        for (int i = 0; i + 1 < Fields; ++i) {
            const __m128i over = _mm_cmpgt_epi16(d[i], _mm_set1_epi16(9999));
            d[i] = _mm_sub_epi16(d[i], _mm_and_si128(over, _mm_set1_epi16(10'000)));
            d[i + 1] = _mm_sub_epi16(d[i + 1], over);
        }
    }
    pos[-1] = ' ';
    cursor = pos;
    return k + 8 * steps;
}

// The two that the dispatch calls.
template std::uint64_t squares_in_fields<2>(char*& cursor, std::uint64_t k, std::uint64_t count);
template std::uint64_t squares_in_fields<3>(char*& cursor, std::uint64_t k, std::uint64_t count);

} // namespace sse2

#endif
