#include "print_squares.h"

#include "util.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The text of a square and its blank: squares below 2^64 have at most 20 digits.
constexpr std::ptrdiff_t max_square_text = 21;

// The plain way, one square at a time: for small numbers, where the leading
// digits change, and as the portable formatter.
// k * k is exact: the caller has seen that it does not overflow.
void put_square(char*& pos, std::uint64_t k)
{
    pos = std::to_chars(pos, pos + 20, k * k).ptr;
    *pos++ = ' ';
}

#if defined(__SSE2__)

// The fast formatter follows eight consecutive running numbers k..k+7 at once,
// one in each 16-bit lane of SSE2 registers. It keeps the last twelve digits
// of their squares in three base-10000 fields, a register per field: f[0]
// holds the last four digits of all eight squares, f[1] the four before them,
// f[2] the four before those. The digits above the fields, the prefix, change
// seldom and are kept as text, one per lane.
//
// Lane j moves from k+j to k+j+8, so its square grows by
// d = (k+j+8)^2 - (k+j)^2 = 16(k+j) + 64, and d itself by 128. A step adds d
// field by field with a decimal carry instead of dividing, and turns the
// fields into text with a few multiplications, eight squares at a time. A run
// ends before the lowest field of a d would pass 9999, or when the block is
// full; the next run starts from exact squares.

constexpr std::uint64_t e4 = 10'000, e12 = e4 * e4 * e4;

// From 10^6 on, the fields hold digits, not leading zeros. Below 2^31, the
// prefix has at most 7 digits and the fields of d stay below 10^4.
constexpr std::uint64_t fast_from = 1'000'000, fast_until = std::uint64_t{1} << 31;

// A number v < 100 in each 16-bit lane to its two ASCII digits, tens first in
// memory. t = v / 10 is (v * 6554) >> 16, exact for v < 100, and the lane
// value t + 256 * (v - 10t) equals 256v - 2559t.
[[gnu::always_inline]] inline __m128i digit_pairs(__m128i v)
{
    const __m128i t = _mm_mulhi_epu16(v, _mm_set1_epi16(6554));
    const __m128i pairs =
        _mm_sub_epi16(_mm_slli_epi16(v, 8), _mm_mullo_epi16(t, _mm_set1_epi16(2559)));
    return _mm_or_si128(pairs, _mm_set1_epi8('0'));
}

// Fields below 10^4, one in each 16-bit lane, to four ASCII digits each: lanes
// 0-3 in `low` and lanes 4-7 in `high`, a field per 32-bit lane.
// f / 100 is (f * 5243) >> 19, exact for f < 10^4.
[[gnu::always_inline]] inline void to_text(__m128i f, __m128i& low, __m128i& high)
{
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(f, _mm_set1_epi16(5243)), 3);
    const __m128i r = _mm_sub_epi16(f, _mm_mullo_epi16(q, _mm_set1_epi16(100)));
    low = digit_pairs(_mm_unpacklo_epi16(q, r));
    high = digit_pairs(_mm_unpackhi_epi16(q, r));
}

class Run {
public:
    // The lanes for k..k+7, all from fast_from to fast_until.
    explicit Run(std::uint64_t k)
    {
        alignas(16) std::uint16_t f[3][8], d[3][8];
        for (int j = 0; j < 8; ++j) {
            const std::uint64_t s = (k + j) * (k + j);
            // A blank, then the prefix: 8 bytes, since the prefix of a square
            // below 2^62 has at most 7 digits.
            prefix_[j][0] = ' ';
            const char* end = std::to_chars(prefix_[j] + 1, prefix_[j] + 8, s / e12).ptr;
            length_[j] = end - (prefix_[j] + 1);
            std::uint64_t low = s % e12, dj = 16 * (k + j) + 64;
            for (int i = 0; i < 3; ++i, low /= e4, dj /= e4) {
                f[i][j] = static_cast<std::uint16_t>(low % e4);
                d[i][j] = static_cast<std::uint16_t>(dj % e4);
            }
            steps_ = std::min<std::uint64_t>(steps_, (9999 - d[0][j]) / 128 + 1);
        }
        for (int i = 0; i < 3; ++i) {
            f_[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(f[i]));
            d_[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(d[i]));
        }
    }

    // Writes at most `steps` times eight squares from k on and returns the
    // running number after the last one written.
    std::uint64_t print(char*& out, std::uint64_t k, std::uint64_t steps)
    {
        char* pos = out; // a local, so that it stays in a register
        steps = std::min(steps, steps_);
        for (std::uint64_t s = 0; s < steps; ++s) {
            __m128i low[3], high[3];
            for (int i = 0; i < 3; ++i)
                to_text(f_[i], low[i], high[i]);
            if (!put_four(pos, k, low, 0) || !put_four(pos, k, high, 4))
                break;
            next();
        }
        pos[-1] = ' ';
        out = pos;
        return k;
    }

private:
    // Writes the squares of lanes first..first+3, given as text, a field per
    // 32-bit lane. False, after the squares before it, at a running number
    // whose square would overflow.
    [[gnu::always_inline]] bool put_four(char*& pos, std::uint64_t& k, const __m128i (&text)[3],
                                         int first) const
    {
        // Per square, the top two fields, then the lowest one (twice, since
        // a square takes 16 bytes and only the first copy is kept).
        const __m128i top01 = _mm_unpacklo_epi32(text[2], text[1]);
        const __m128i low01 = _mm_unpacklo_epi32(text[0], text[0]);
        const __m128i top23 = _mm_unpackhi_epi32(text[2], text[1]);
        const __m128i low23 = _mm_unpackhi_epi32(text[0], text[0]);
        return put(pos, k, first, _mm_unpacklo_epi64(top01, low01)) &&
               put(pos, k, first + 1, _mm_unpackhi_epi64(top01, low01)) &&
               put(pos, k, first + 2, _mm_unpacklo_epi64(top23, low23)) &&
               put(pos, k, first + 3, _mm_unpackhi_epi64(top23, low23));
    }

    // One square: 8 bytes of blank and prefix at pos - 1, where the blank ends
    // the square before, then 16 bytes of which the first 12 are its digits.
    // What lies past them is overwritten by the next square, or by the blank
    // that ends the run.
    [[gnu::always_inline]] bool put(char*& pos, std::uint64_t& k, int lane, __m128i digits) const
    {
        if (will_square_overflow(k))
            return false;
        std::memcpy(pos - 1, prefix_[lane], 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + length_[lane]), digits);
        pos += length_[lane] + 13;
        ++k;
        return true;
    }

    // Moves every lane on by eight. Each field gains the field of d and the
    // carry from the field below, at most 9999 + 9999 + 1, so one subtraction
    // of 10^4 settles it; a carry out of the top field adds 1 to the prefix.
    [[gnu::always_inline]] void next()
    {
        const __m128i max_field = _mm_set1_epi16(9999);
        __m128i carry = _mm_setzero_si128(); // -1 in a lane that carries
        for (int i = 0; i < 3; ++i) {
            f_[i] = _mm_sub_epi16(_mm_add_epi16(f_[i], d_[i]), carry);
            carry = _mm_cmpgt_epi16(f_[i], max_field);
            f_[i] = _mm_sub_epi16(f_[i], _mm_and_si128(carry, _mm_set1_epi16(10'000)));
        }
        d_[0] = _mm_add_epi16(d_[0], _mm_set1_epi16(128));
        // Two mask bits per lane.
        if (const int lanes = _mm_movemask_epi8(carry))
            for (int j = 0; j < 8; ++j)
                if (lanes & (1 << (2 * j)))
                    increment_prefix(j);
    }

    // Adds 1 to the decimal text of a lane's prefix.
    void increment_prefix(int lane)
    {
        char* digit = prefix_[lane] + length_[lane];
        while (*digit == '9')
            *digit-- = '0';
        if (digit == prefix_[lane]) { // all nines: one digit more
            prefix_[lane][1] = '1';
            prefix_[lane][++length_[lane]] = '0';
        } else {
            ++*digit;
        }
    }

    __m128i f_[3], d_[3];
    char prefix_[8][8];
    std::ptrdiff_t length_[8];
    std::uint64_t steps_ = ~std::uint64_t{0};
};

// Writes as many of the next `count` squares from k on as it can, eight at a
// time, and returns the running number after the last one written. On
// processors with AVX2 the same code runs in the shorter VEX encoding.
std::uint64_t fast_squares(char*& pos, std::uint64_t k,
                                                                     std::uint64_t count)
{
    if (count < 8)
        return k;
    return Run(k).print(pos, k, count / 8);
}

#else

constexpr std::uint64_t fast_from = 0, fast_until = 0;

std::uint64_t fast_squares(char*&, std::uint64_t k, std::uint64_t)
{
    return k;
}

#endif

} // namespace

std::optional<std::uint64_t> print_squares(std::ostream& out, std::uint64_t first,
                                           std::uint64_t last, Formatter formatter)
{
    // One block of text, static so that it costs no heap: 256 KiB stays in the
    // cache and keeps write calls rare. The fast formatter stores a blank in
    // front of each square and 16 bytes at a time, hence the room around it.
    alignas(64) static char storage[8 + 256 * 1024 + 64];
    char* const begin = storage + 8;
    char* const end = begin + 256 * 1024;
    char* pos = begin;
    const auto flush = [&] {
        out.write(begin, pos - begin);
        pos = begin;
        return static_cast<bool>(out);
    };

    for (std::uint64_t k = first; k <= last;) {
        if (will_square_overflow(k)) {
            flush();
            return k;
        }
        if (end - pos < max_square_text && !flush())
            return std::nullopt;
        if (formatter == Formatter::fast && k >= fast_from && k < fast_until) {
            const auto room = static_cast<std::uint64_t>((end - pos) / max_square_text);
            const std::uint64_t next =
                fast_squares(pos, k, std::min({last - k + 1, fast_until - k, room}));
            if (next != k) {
                k = next;
                continue;
            }
        }
        put_square(pos, k);
        ++k;
    }
    flush();
    return std::nullopt;
}
