#include "print_squares.h"

#include "util.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(__SSE2__) && !defined(ZAHLEN_PORTABLE_FORMATTER)
#define ZAHLEN_SSE2_FORMATTER 1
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

// The plain way, one square at a time: for small numbers, where the leading
// digits change, and as the portable formatter.
// k * k is exact: the caller has seen that it does not overflow.
void put_square(char*& pos, std::uint64_t k)
{
    pos = std::to_chars(pos, pos + 20, k * k).ptr;
    *pos++ = ' ';
}

#if defined(ZAHLEN_SSE2_FORMATTER)

// The fast formatter follows eight consecutive running numbers k..k+7 at once,
// one in each 16-bit lane of SSE2 registers. It keeps the last eight or twelve
// digits of their squares in two or three base-10000 fields, a register per
// field: f[0] holds the last four digits of all eight squares, f[1] the four
// before them, and so on. The digits above the fields, the prefix, change
// seldom and are kept as text, one per lane.
//
// Lane j moves from k+j to k+j+8, so its square grows by
// d = (k+j+8)^2 - (k+j)^2 = 16(k+j) + 64, and d itself by 128. A step adds d
// field by field with a decimal carry instead of dividing, and turns the
// fields into text with a few multiplications, eight squares at a time. A run
// ends when the block is full; the next one starts from exact squares.

constexpr std::uint64_t e4 = 10'000, e12 = e4 * e4 * e4;

// Two fields hold digits, not leading zeros, from 10^4 on; three from 10^6 on.
// Below 2^31 the prefix has at most 7 digits and the fields of d stay below
// 10^4; with two fields, d stays below 10^8.
constexpr std::uint64_t fast_from = 10'000, three_fields_from = 1'000'000,
                        fast_until = std::uint64_t{1} << 31;

// The bounds as the compiler sees them. A lane runs at most 15 past the end
// of its range: seven lanes beyond the last number, and one step more.
constexpr std::uint64_t past_end = 15;
static_assert(digit_count(fast_from * fast_from) == 9, "two full fields from 10^4 on");
static_assert(digit_count(three_fields_from * three_fields_from) == 13,
              "three full fields from 10^6 on");
// The largest n whose square has 19 digits; its square is formed in 64 bits
// without wrapping, where (2^32)^2 would wrap to 0.
constexpr std::uint64_t e19 = 10'000'000'000'000'000'000u, root_e19 = 3'162'277'660;
static_assert(root_e19 * root_e19 < e19 && (root_e19 + 1) * (root_e19 + 1) >= e19);
static_assert(fast_until + past_end <= root_e19, "at most 19 digits: a prefix of at most 7");
static_assert(!will_square_overflow(fast_until + past_end), "no square overflows");
static_assert(16 * (three_fields_from + past_end) + 64 < e4 * e4, "d in two fields");
static_assert(16 * (fast_until + past_end) + 64 < e12, "d in three fields");
static_assert(9999 + 9999 + 1 <= INT16_MAX, "a field and its carry in a signed lane");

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

// True when (v * multiplier) >> shift is v / divisor for every v below `below`.
constexpr bool divides_exactly(std::uint32_t multiplier, int shift, std::uint32_t divisor,
                               std::uint32_t below)
{
    for (std::uint32_t v = 0; v < below; ++v)
        if ((v * multiplier) >> shift != v / divisor)
            return false;
    return true;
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

// The prefix of each lane's square as text: a blank, then at most 7 digits,
// since squares below 2^62 have at most 19. The blank ends the square before.
struct Prefixes {
    char text[8][8];
    std::ptrdiff_t length[8];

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

// One square: 8 bytes of blank and prefix at pos - 1, then 16 bytes of which
// the first field_digits are its last digits. What lies past them is
// overwritten by the next square, or by the blank that ends the run. No
// square here can overflow: the fast way ends at fast_until, below 2^32.
[[gnu::always_inline]] inline void put(char*& pos, const Prefixes& prefixes, int lane,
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
[[gnu::always_inline]] inline void put_four(char*& pos, const Prefixes& prefixes, int first,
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
std::uint64_t squares_in_fields(char*& cursor, std::uint64_t k, std::uint64_t count)
{
    constexpr std::uint64_t field_range = Fields == 2 ? e4 * e4 : e12;

    // The lanes, from exact squares; d is kept in fields as well.
    Prefixes prefixes;
    alignas(16) std::uint16_t fields[Fields][8], increments[Fields][8];
    for (int j = 0; j < 8; ++j) {
        const std::uint64_t s = (k + j) * (k + j);
        prefixes.set(j, s / field_range);
        std::uint64_t low = s % field_range, d = 16 * (k + j) + 64;
        for (int i = 0; i < Fields; ++i, low /= e4, d /= e4) {
            fields[i][j] = static_cast<std::uint16_t>(low % e4);
            increments[i][j] = static_cast<std::uint16_t>(d % e4);
        }
    }
    __m128i f[Fields], d[Fields];
    for (int i = 0; i < Fields; ++i) {
        f[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(fields[i]));
        d[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(increments[i]));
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

// The fast way where it applies, from k on; how far it got.
std::uint64_t fast_squares(char*& pos, std::uint64_t k, std::uint64_t count)
{
    if (k < fast_from || k >= fast_until)
        return k;
    if (k < three_fields_from)
        return squares_in_fields<2>(pos, k, std::min(count, three_fields_from - k));
    return squares_in_fields<3>(pos, k, std::min(count, fast_until - k));
}

#else

constexpr std::uint64_t fast_from = 0;

std::uint64_t fast_squares(char*&, std::uint64_t k, std::uint64_t)
{
    return k;
}

#endif

// Formats up to `count` squares from k on into the block at pos, the fast way
// where it applies and the plain way up to where it does, and returns the
// running number after the last square formatted: k itself when the square
// of k would overflow.
std::uint64_t format_squares(char*& pos, std::uint64_t k, std::uint64_t count, Formatter formatter)
{
    if (formatter == Formatter::fast) {
        if (const std::uint64_t next = fast_squares(pos, k, count); next != k)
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
// system limit, the pipe takes four blocks before the writer waits. A
// refusal, or a stream that is no pipe, leaves everything as it was.
void widen_pipe(std::FILE* out)
{
    struct stat status {};
    const int fd = ::fileno(out);
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    for (int size = 1 << 20; size > 1 << 16; size /= 2)
        if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0)
            return;
}

} // namespace

std::optional<std::uint64_t> print_squares(std::FILE* out, SquaresBlock& block, std::uint64_t first,
                                           std::uint64_t last, Formatter formatter)
{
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
