// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The output path of squares against the standard formatter, for every
// formatter of the build, on the runs of numbers that break formatters:
// digit counts, carries, block and run boundaries, the top end.
#include "bounds.h"
#include "pipe_limits.h"
#include "print_squares.h"
#include "util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <unistd.h>

// Names the formatter in test names and messages.
void PrintTo(Formatter formatter, std::ostream* out)
{
    *out << name(formatter);
}

namespace {

// What the output must be: the exact 64-bit square of each running number,
// by to_chars. The running numbers stay below 2^32.
std::string expected(std::uint64_t first, std::uint64_t last)
{
    std::string text;
    char digits[24];
    for (std::uint64_t k = first; k <= last; ++k) {
        text.append(digits, std::to_chars(digits, digits + sizeof digits, k * k).ptr);
        text += ' ';
    }
    return text;
}

// Everything written to a stream in memory, once it is closed.
class Captured {
public:
    Captured() : file_(open_memstream(&text_, &size_)) {}
    ~Captured()
    {
        if (file_)
            std::fclose(file_);
        std::free(text_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    std::FILE* file() const { return file_; }
    std::string text()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        return {text_, size_};
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// A block in storage of the test's own, with guard bytes before it and from
// the end of its storage on, so that a write outside the block fails the test
// in every build, not only under AddressSanitizer. The test reads only the
// bytes of its own array that lie outside the block's storage.
class GuardedBlock {
public:
    GuardedBlock()
    {
        std::memset(raw_, guard, sizeof raw_);
        block_ = new (raw_ + margin) SquaresBlock;
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    SquaresBlock& block() { return *block_; }

    // The offset of the first guard byte that changed, if any.
    std::optional<std::ptrdiff_t> changed() const
    {
        const auto storage_begin = reinterpret_cast<const unsigned char*>(block_->storage) - raw_;
        const auto storage_end = storage_begin + std::ptrdiff_t{sizeof block_->storage};
        for (std::ptrdiff_t at = 0; at < std::ptrdiff_t{sizeof raw_}; ++at)
            if ((at < storage_begin || at >= storage_end) && raw_[at] != guard)
                return at - storage_begin;
        return std::nullopt;
    }

private:
    static constexpr std::size_t margin = 64;
    static constexpr unsigned char guard = 0xA5;
    alignas(SquaresBlock) unsigned char raw_[margin + sizeof(SquaresBlock) + margin];
    SquaresBlock* block_;
};

class PrintSquares : public testing::TestWithParam<Formatter> {
protected:
    GuardedBlock guarded_;
    SquaresBlock& block_ = guarded_.block();

    void TearDown() override
    {
        EXPECT_EQ(guarded_.changed(), std::nullopt)
            << "written outside the block, at this offset from its storage";
    }

    void check(std::uint64_t first, std::uint64_t last)
    {
        SCOPED_TRACE(testing::Message() << "squares of " << first << " to " << last);
        Captured out;
        ASSERT_NE(out.file(), nullptr);
        EXPECT_EQ(print_squares(out.file(), block_, first, last, GetParam()), std::nullopt);
        const std::string want = expected(first, last);
        const std::string got = out.text();
        if (got == want)
            return;
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        ADD_FAILURE() << "first difference at byte " << at << " of " << want.size() << ": got \""
                      << got.substr(at > 30 ? at - 30 : 0, 60) << "\", want \""
                      << want.substr(at > 30 ? at - 30 : 0, 60) << "\"";
    }
};

const std::uint64_t largest = std::numeric_limits<std::int32_t>::max();

} // namespace

// The list that squares takes its formatter from, and these tests their
// parameters: the shipped formatter first, each of the build's once, and
// never `fastest`, which only stands for the first. The build names the
// shipped one where it chose it; x86-64 ships its own, sse2.
TEST(Formatters, TheShippedOneFirstThenEveryOtherOnce)
{
    const std::span<const Formatter> list = formatters();
    ASSERT_FALSE(list.empty());
    const char* shipped = ZAHLEN_FORMATTER_CHOSEN; // empty: the target's own
#if defined(__x86_64__)
    // x86-64 ships the SSE2 intrinsics unless told to ship another, and a
    // build told so has none.
    if (*shipped == '\0')
        shipped = "sse2";
#endif
    if (*shipped != '\0') {
        EXPECT_STREQ(name(list.front()), shipped);
    }
    EXPECT_NE(list.front(), Formatter::to_chars);
    EXPECT_EQ(std::ranges::count(list, Formatter::fastest), 0);
    for (const Formatter formatter : {Formatter::vectors, Formatter::words, Formatter::to_chars})
        EXPECT_EQ(std::ranges::count(list, formatter), 1) << name(formatter);
    EXPECT_LE(std::ranges::count(list, Formatter::sse2), 1);
}

TEST_P(PrintSquares, EverySquareUpToFourTimesTenToTheTwelve)
{
    check(0, 2'000'000);
}

TEST_P(PrintSquares, AroundEachPowerOfTenAndTwo)
{
    // Squares near 10^n change their digit count; squares near 2^2n sit on
    // binary boundaries. Each window is long enough that the boundary falls
    // into every lane of the fast formatter.
    for (int n = 2; n <= 18; ++n) {
        const auto root = static_cast<std::uint64_t>(std::sqrt(std::pow(10.0, n)));
        check(root > 40 ? root - 40 : 1, root + 40);
    }
    for (int n = 1; n <= 30; ++n) {
        const std::uint64_t root = std::uint64_t{1} << n;
        check(root - std::min<std::uint64_t>(root - 1, 40), root + 40);
    }
}

TEST_P(PrintSquares, RangesThatEndWhereTheFormatterSwitches)
{
    // The fast formatter takes over at 10^4, adds a field at 10^6 and hands
    // back at 2^31; a range may end on either side of each, or on it.
    for (const std::uint64_t at : {std::uint64_t{10'000}, std::uint64_t{1'000'000}, largest + 1})
        for (std::uint64_t last = at - 9; last <= at + 9; ++last) {
            check(at - 100, last);
            if (at == 10'000)
                check(1, last);
        }
}

TEST_P(PrintSquares, ShortRangesThatStartWhereTheFormatterSwitches)
{
    // Fewer numbers than the fast formatter's lanes, from on or beside each
    // switch: the plain way must take them, and every call must return.
    for (const std::uint64_t at : {std::uint64_t{10'000}, std::uint64_t{1'000'000}, largest + 1})
        for (std::uint64_t first = at - 2; first <= at + 2; ++first)
            for (std::uint64_t last = first; last <= first + 9; ++last)
                check(first, last);
}

TEST_P(PrintSquares, LongRunsUpToTheEndOfThirtyTwoBits)
{
    // Past the largest count the running numbers still fit into 32 bits and
    // their squares into 64: runs of several blocks where the squares first
    // have 20 digits, and up to the last number whose square fits.
    check(3'037'000'500, 3'037'000'500 + 40'000);
    check(3'162'277'660 - 100, 3'162'277'660 + 40'000);
    check(3'200'000'000, 3'200'000'000 + 40'000);
    check(0xFFFF'FFFFu - 40'000, 0xFFFF'FFFFu);
}

TEST_P(PrintSquares, RandomRunsUpToTheLargestCount)
{
    std::mt19937_64 random(20261220);
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t first =
            std::uniform_int_distribution<std::uint64_t>(1, largest)(random);
        const std::uint64_t length = std::uniform_int_distribution<std::uint64_t>(1, 3000)(random);
        check(first, std::min(largest, first + length));
    }
}

TEST_P(PrintSquares, TheTopEndAcrossSeveralBlocks)
{
    check(largest - 200'000, largest);
}

TEST_P(PrintSquares, StopsAtTheFirstOverflowingNumberOfAnyRange)
{
    // Even a range that runs to the end of 64 bits.
    Captured whole;
    ASSERT_NE(whole.file(), nullptr);
    EXPECT_EQ(print_squares(whole.file(), block_, 4294967290u,
                            std::numeric_limits<std::uint64_t>::max(), GetParam()),
              std::uint64_t{1} << 32);

    // Past the largest count, so the squares are formed in 64 bits directly;
    // the first number that overflows may also be the last of the range.
    const std::uint64_t first_too_big = std::uint64_t{1} << 32;
    const struct {
        std::uint64_t first, last;
        const char* text;
    } cases[] = {
        {first_too_big - 2, first_too_big + 5, "18446744056529682436 18446744065119617025 "},
        {first_too_big - 1, first_too_big, "18446744065119617025 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "squares of " << c.first << " to " << c.last);
        Captured out;
        ASSERT_NE(out.file(), nullptr);
        EXPECT_EQ(print_squares(out.file(), block_, c.first, c.last, GetParam()), first_too_big);
        EXPECT_EQ(out.text(), c.text);
    }
}

// A stream that accepts `room` bytes, then fails every write, and counts the
// writes that came after the first failure.
class FullDisk {
public:
    explicit FullDisk(std::size_t room) : room_(room)
    {
        file_ = fopencookie(this, "w", {nullptr, write, nullptr, nullptr});
    }
    ~FullDisk()
    {
        if (file_)
            std::fclose(file_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    std::FILE* file() const { return file_; }
    int writes_after_failure = 0;

private:
    static ssize_t write(void* cookie, const char*, std::size_t n)
    {
        auto& disk = *static_cast<FullDisk*>(cookie);
        if (disk.failed_)
            ++disk.writes_after_failure;
        if (n > disk.room_) {
            disk.failed_ = true;
            return 0; // a cookie stream's failed write
        }
        disk.room_ -= n;
        return static_cast<ssize_t>(n);
    }

    std::size_t room_;
    bool failed_ = false;
    std::FILE* file_;
};

TEST_P(PrintSquares, StopsAtTheFirstFailedWrite)
{
    // Formatting all squares up to the largest count would take minutes.
    const Deadline deadline(std::chrono::seconds(10));
    FullDisk disk(1 << 20);
    ASSERT_NE(disk.file(), nullptr);
    EXPECT_EQ(print_squares(disk.file(), block_, 1, largest, GetParam()), std::nullopt);
    EXPECT_TRUE(std::ferror(disk.file()));
    EXPECT_EQ(disk.writes_after_failure, 0);
}

// Both ends of a pipe, closed when the scope ends; `in` as a stream.
class Pipe {
public:
    Pipe()
    {
        if (::pipe(ends_) != 0)
            return;
        in_ = ::fdopen(ends_[1], "w");
        if (in_)
            ends_[1] = -1;
    }
    ~Pipe()
    {
        if (in_)
            std::fclose(in_);
        for (const int end : ends_)
            if (end >= 0)
                ::close(end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    std::FILE* in() const { return in_; }
    int out() const { return ends_[0]; }

private:
    int ends_[2] = {-1, -1};
    std::FILE* in_ = nullptr;
};

TEST_P(PrintSquares, WidensAPipeBeforeItWrites)
{
    // Whether this process may widen a pipe to 1 MiB: the system's limit
    // (pipe-max-size) allows it, and so does what its user's pipes already
    // hold (pipe-user-pages-soft), which changes with every other program
    // the user runs. Another pipe asks for it, so that this one stays new.
    if (const std::string why = why_no_pipe_of(1 << 20); !why.empty())
        GTEST_SKIP() << why;
    Pipe pipe;
    ASSERT_NE(pipe.in(), nullptr);
    // A new pipe holds 16 pages: 64 KiB, or already 1 MiB where a page is
    // 64 KiB, as under ppc64el's kernel. It starts at 64 KiB here, so that
    // there is something to widen on every system.
    ASSERT_EQ(::fcntl(pipe.out(), F_SETPIPE_SZ, 1 << 16), 1 << 16);
    EXPECT_EQ(print_squares(pipe.in(), block_, 1, 3, GetParam()), std::nullopt);
    EXPECT_EQ(::fcntl(pipe.out(), F_GETPIPE_SZ), 1 << 20);
    std::fflush(pipe.in());
    char text[16] = {};
    EXPECT_EQ(::read(pipe.out(), text, sizeof text), 6);
    EXPECT_STREQ(text, "1 4 9 ");
}

TEST_P(PrintSquares, LeavesAPipeThatIsLargerAlready)
{
    // Only where the limit was raised, or for a process that may exceed it.
    Pipe pipe;
    ASSERT_NE(pipe.in(), nullptr);
    if (::fcntl(pipe.out(), F_SETPIPE_SZ, 1 << 21) < 0)
        GTEST_SKIP() << why_pipe_refused(1 << 21, errno);
    EXPECT_EQ(print_squares(pipe.in(), block_, 1, 3, GetParam()), std::nullopt);
    EXPECT_EQ(::fcntl(pipe.out(), F_GETPIPE_SZ), 1 << 21);
}

// Every formatter this build can ship, and to_chars.
INSTANTIATE_TEST_SUITE_P(Formatters, PrintSquares,
                         testing::ValuesIn(formatters().begin(), formatters().end()),
                         [](const auto& info) { return std::string(name(info.param)); });
