// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The word formatter: two squares at a time in 64-bit words, for the
// targets without vector registers.
#include "common.h"

#include <cstring>

namespace words {
namespace {

// Two lanes, each a square's last digits in 64-bit words, a decimal digit in
// each byte, the lowest digit in the lowest byte: eight digits in the low
// word and, where three fields would be, four more in the high word. A byte
// holds 246 + its digit, so that adding a plain digit to it carries into the
// next byte just where the decimal sum reaches 10. An addition of eight
// digits is then one addition of words, and a digit becomes text by a
// subtraction: no division, no multiplication by 10.
constexpr int lanes = 2;
constexpr std::uint64_t bias = 246;
static_assert(bias + 9 <= 255, "a biased digit fits into its byte");
static_assert(bias + 10 == 256, "a byte carries out just when its digit sum reaches 10");
static_assert(bias + 9 + 9 + 1 < 512, "and carries out at most 1");
static_assert(bias >= '0', "a biased digit less the bias less '0' is its text");
constexpr std::uint64_t growth = std::uint64_t{2} * lanes * lanes; // of d at each step
static_assert(growth <= 9, "d grows by one plain digit");
static_assert((bias & 0x80) != 0,
              "a byte that did not wrap has its top bit set; one that did, < 10, not");

// v in every byte.
constexpr std::uint64_t bytes(std::uint64_t v)
{
    return v * 0x0101'0101'0101'0101u;
}

// The digits of n below 10^count, biased, in the lowest `count` bytes.
constexpr std::uint64_t biased_digits(std::uint64_t n, int count)
{
    std::uint64_t word = 0;
    for (int i = 0; i < count; ++i, n /= 10)
        word |= (bias + n % 10) << (8 * i);
    return word;
}

// Adds plain digits and a carry to the biased digits in the bytes `digits`
// marks, and returns whether the word's top byte carried out. A byte that
// carried out wrapped to its new digit, below 10, and gets its bias back;
// one that did not is 246 or more, its top bit set, and keeps it. A carry
// comes only into a high word, whose upper four bytes are 0, so it never
// carries out of the top byte itself.
[[gnu::always_inline]] inline bool add_digits(std::uint64_t& sum, std::uint64_t plain,
                                              bool carry = false, std::uint64_t digits = bytes(1))
{
    std::uint64_t total = sum + plain;
    const bool out = total < sum;
    total += std::uint64_t{carry};
    const std::uint64_t wrapped = (~total >> 7) & digits;
    sum = total + wrapped * bias; // at most 9 + 246 a byte
    return out;
}

// The text of `count` biased digits, most significant first, where `count`
// is 8 or 4 bytes. The bias less '0' leaves each byte's digit as ASCII. A
// big-endian target stores a word highest byte first, which is the
// highest digit; a little-endian one lowest first, so it reverses them.
template <typename Word>
[[gnu::always_inline]] inline void store_digits(char* at, std::uint64_t digits)
{
    auto text = static_cast<Word>(digits - bytes(bias - '0'));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (sizeof text == 8)
        text = __builtin_bswap64(text);
    else
        text = __builtin_bswap32(text);
#elif __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
#error "a byte order neither little nor big endian"
#endif
    std::memcpy(at, &text, sizeof text);
}

// A lane: the square's last 8 digits in `low` and, with 12, the four above
// them in `top`; d, which grows by 8, in words as well; and a copy of the
// prefix's 8 bytes and length, which stays in registers.
struct Lane {
    std::uint64_t low, top, d_low, d_top, prefix;
    std::ptrdiff_t length;

    void take(const Prefixes<lanes>& prefixes, int j)
    {
        std::memcpy(&prefix, prefixes.text[j], sizeof prefix);
        length = prefixes.length[j];
    }
};

// Writes a lane's square: 8 bytes of blank and prefix at pos - 1, then the
// digits in the words. What lies past them is overwritten by the next
// square, or by the blank that ends the run.
template <bool High>
[[gnu::always_inline]] inline void put(char*& pos, const Lane& lane)
{
    std::memcpy(pos - 1, &lane.prefix, sizeof lane.prefix);
    char* digits = pos + lane.length;
    if constexpr (High) {
        store_digits<std::uint32_t>(digits, lane.top);
        digits += 4;
    }
    store_digits<std::uint64_t>(digits, lane.low);
    pos = digits + 9; // and the blank, which the next prefix holds
}

// Moves a lane on by its d. With 8 digits, a carry out of the low word goes
// to the prefix; with 12, into the high word, whose four digits carry into
// its fifth byte, 0 until then.
template <bool High>
[[gnu::always_inline]] inline void advance(Prefixes<lanes>& prefixes, int j, Lane& lane)
{
    constexpr std::uint64_t high_digits = 0xFFFF'FFFF; // the four digit bytes of the high word
    const bool out = add_digits(lane.low, lane.d_low - bytes(bias));
    if constexpr (High) {
        add_digits(lane.top, lane.d_top - (bytes(bias) & high_digits), out, bytes(1) & high_digits);
        if (lane.top > high_digits) {
            lane.top &= high_digits;
            prefixes.increment(j);
            lane.take(prefixes, j);
        }
    } else if (out) {
        prefixes.increment(j);
        lane.take(prefixes, j);
    }
    // d moves on by 8; a carry out of its low word comes once in 10^8 / 8
    // steps.
    if (add_digits(lane.d_low, growth))
        add_digits(lane.d_top, 0, true, bytes(1) & 0xFFFF'FFFF);
}

} // namespace

// Writes the next `count` squares from k on, rounded down to a multiple of
// two, and returns the running number after the last one written: the last
// 8 digits in words, and the prefix as text, with 2 fields; the last 12 with 3.
template <int Fields>
[[gnu::noinline]] std::uint64_t squares_in_fields(char*& cursor, std::uint64_t k,
                                                  std::uint64_t count)
{
    constexpr bool high = Fields == 3;
    constexpr std::uint64_t e8 = e4 * e4, field_range = high ? e12 : e8;

    // The lanes, from exact squares.
    Prefixes<lanes> prefixes{};
    Lane lane[lanes];
    for (int j = 0; j < lanes; ++j) {
        // d = 2L(k+j) + L^2, and growth = 2L^2.
        const std::uint64_t s = (k + j) * (k + j), d = 2 * (k + j) * lanes + growth / 2;
        prefixes.set(j, s / field_range);
        lane[j] = {biased_digits(s % e8, 8),
                   biased_digits(s % field_range / e8, 4),
                   biased_digits(d % e8, 8),
                   biased_digits(d / e8, 4),
                   0,
                   0};
        lane[j].take(prefixes, j);
    }
    static_assert(lanes == 2, "the loop takes lanes 0 and 1");
    Lane first = lane[0], second = lane[1]; // locals, so that they stay in registers

    char* pos = cursor;
    const std::uint64_t steps = count / lanes;
    for (std::uint64_t step = 0; step < steps; ++step) {
        put<high>(pos, first);
        put<high>(pos, second);
        advance<high>(prefixes, 0, first);
        advance<high>(prefixes, 1, second);
    }
    pos[-1] = ' ';
    cursor = pos;
    return k + lanes * steps;
}

// The two that the dispatch calls.
template std::uint64_t squares_in_fields<2>(char*& cursor, std::uint64_t k, std::uint64_t count);
template std::uint64_t squares_in_fields<3>(char*& cursor, std::uint64_t k, std::uint64_t count);

} // namespace words
