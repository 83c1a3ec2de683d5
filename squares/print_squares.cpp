#include "print_squares.h"

#include "util.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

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

#if defined(ZAHLEN_SSE2_FORMATTER)
#include <emmintrin.h>
#endif

namespace {

// The number of decimal digits of n.
constexpr int digit_count(std::uint64_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// The text of a square and its blank: squares below 2^64 have at most 20 digits.
constexpr std::ptrdiff_t max_square_text = 21;
static_assert(max_square_text == digit_count(UINT64_MAX) + 1);

// The plain way, one square at a time: for small and large numbers, where
// the leading digits change or the fields do not hold them, and as the
// to_chars formatter, the reference for the others.
// k * k is exact: the caller has seen that it does not overflow.
void put_square(char*& pos, std::uint64_t k)
{
    pos = std::to_chars(pos, pos + 20, k * k).ptr;
    *pos++ = ' ';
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

namespace words {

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

} // namespace words

namespace vectors {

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

} // namespace vectors

#if defined(ZAHLEN_SSE2_FORMATTER)

namespace sse2 {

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

} // namespace sse2

#endif

// The squares in `Fields` fields, with the formatter asked for; k itself
// when this build has no such formatter.
template <int Fields>
std::uint64_t in_fields(Formatter formatter, char*& pos, std::uint64_t k, std::uint64_t count)
{
    switch (formatter) {
#if defined(ZAHLEN_SSE2_FORMATTER)
    case Formatter::sse2:
        return sse2::squares_in_fields<Fields>(pos, k, count);
#endif
    case Formatter::vectors:
        return vectors::squares_in_fields<Fields>(pos, k, count);
    case Formatter::words:
        return words::squares_in_fields<Fields>(pos, k, count);
    default:
        return k;
    }
}

// The fast way where it applies, from k on; how far it got.
std::uint64_t fast_squares(Formatter formatter, char*& pos, std::uint64_t k, std::uint64_t count)
{
    if (k < fast_from || k >= fast_until)
        return k;
    if (k < three_fields_from)
        return in_fields<2>(formatter, pos, k, std::min(count, three_fields_from - k));
    return in_fields<3>(formatter, pos, k, std::min(count, fast_until - k));
}

// Formats up to `count` squares from k on into the block at pos, the fast way
// where it applies and the plain way up to where it does, and returns the
// running number after the last square formatted: k itself when the square
// of k would overflow.
std::uint64_t format_squares(char*& pos, std::uint64_t k, std::uint64_t count, Formatter formatter)
{
    if (formatter != Formatter::to_chars) {
        if (const std::uint64_t next = fast_squares(formatter, pos, k, count); next != k)
            return next;
        if (k < fast_from)
            count = std::min(count, fast_from - k);
    }
    const std::uint64_t stop = k + count;
    for (; k < stop && !will_square_overflow(k); ++k)
        put_square(pos, k);
    return k;
}

// A pipe holds 64 KiB unless asked for more, so a writer that outpaces its
// reader wakes it for every 64 KiB. Asked once for up to 1 MiB, the usual
// system limit, the pipe takes four blocks before the writer waits. Setting
// a pipe's size may also shrink it, so a pipe that is as large already is
// left alone. A refusal, or a stream that is no pipe, leaves everything as
// it was.
void widen_pipe(std::FILE* out)
{
    struct stat status = {};
    const int fd = ::fileno(out);
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    const int current = ::fcntl(fd, F_GETPIPE_SZ);
    if (current < 0)
        return;
    for (int size = 1 << 20; size > current; size /= 2)
        if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0)
            return;
}

} // namespace

const char* name(Formatter formatter)
{
    switch (formatter) {
    case Formatter::fastest:
        return "fastest";
    case Formatter::sse2:
        return "sse2";
    case Formatter::vectors:
        return "vectors";
    case Formatter::words:
        return "words";
    case Formatter::to_chars:
        return "to_chars";
    }
    return "unknown";
}

std::span<const Formatter> formatters()
{
    // The shipped one first, then every other in the order of the enum.
    static constexpr auto available = [] {
        constexpr Formatter all[] = {
#if defined(ZAHLEN_SSE2_FORMATTER)
            Formatter::sse2,
#endif
            Formatter::vectors,
            Formatter::words,
            Formatter::to_chars,
        };
        std::array<Formatter, std::size(all)> list{ZAHLEN_SHIPPED};
        std::size_t next = 1;
        for (const Formatter formatter : all)
            if (formatter != ZAHLEN_SHIPPED)
                list[next++] = formatter;
        return list;
    }();
    return available;
}

std::optional<std::uint64_t> print_squares(std::FILE* out, SquaresBlock& block, std::uint64_t first,
                                           std::uint64_t last, Formatter formatter)
{
    if (formatter == Formatter::fastest)
        formatter = formatters().front();
    char* const begin = block.storage + 8;
    char* const end = begin + SquaresBlock::size;
    char* pos = begin;
    const auto flush = [&] {
        const auto length = static_cast<std::size_t>(pos - begin);
        pos = begin;
        return std::fwrite(begin, 1, length, out) == length;
    };

    widen_pipe(out);
    std::uint64_t k = first;
    while (k <= last && !will_square_overflow(k)) {
        if (end - pos < max_square_text && !flush())
            return std::nullopt;
        // As many squares as surely fit into the block, at least one.
        const auto room = static_cast<std::uint64_t>((end - pos) / max_square_text);
        k = format_squares(pos, k, std::min(last - k, room - 1) + 1, formatter);
    }
    flush();
    if (k <= last)
        return k;
    return std::nullopt;
}
