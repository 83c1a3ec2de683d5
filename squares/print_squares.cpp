// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
#include "print_squares.h"

#include "formatters/common.h"
#include "util.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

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
