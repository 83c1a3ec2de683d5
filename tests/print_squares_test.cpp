// The output path of squares against the standard formatter, for both the
// fast and the portable formatter, on the runs of numbers that break
// formatters: digit counts, carries, block and run boundaries, the top end.
#include "print_squares.h"
#include "util.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>

// Names the formatter in test names and messages.
void PrintTo(Formatter formatter, std::ostream* out)
{
    *out << (formatter == Formatter::fast ? "fast" : "portable");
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

class PrintSquares : public testing::TestWithParam<Formatter> {
protected:
    SquaresBlock block_;

    void check(std::uint64_t first, std::uint64_t last)
    {
        SCOPED_TRACE(testing::Message() << "squares of " << first << " to " << last);
        Captured out;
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

// Ends the test program with a message when the scope it guards has not
// ended within `limit`: a call that must return at once, or a run that must
// end, would otherwise hold the suite for minutes or for ever. An alarm
// signal, not a watching thread: a timed wait on a condition variable never
// wakes under qemu-user for i386.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit)
    {
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char message[] = "still running after its deadline\n";
            (void)!::write(STDERR_FILENO, message, sizeof message - 1);
            std::abort();
        };
        ::sigaction(SIGALRM, &action, nullptr);
        ::alarm(static_cast<unsigned>(limit.count()));
    }
    ~Deadline() { ::alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

} // namespace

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
    const Deadline deadline(std::chrono::seconds(60));
    for (const std::uint64_t at : {std::uint64_t{10'000}, std::uint64_t{1'000'000}, largest + 1})
        for (std::uint64_t last = at - 9; last <= at + 9; ++last) {
            check(at - 100, last);
            if (at == 10'000)
                check(1, last);
        }
}

TEST_P(PrintSquares, LongRunsUpToTheEndOfThirtyTwoBits)
{
    // Past the largest count the running numbers still fit into 32 bits and
    // their squares into 64: runs of several blocks where the squares first
    // have 20 digits, and up to the last number whose square fits.
    const Deadline deadline(std::chrono::seconds(60));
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
    EXPECT_EQ(print_squares(whole.file(), block_, 4294967290u,
                            std::numeric_limits<std::uint64_t>::max(), GetParam()),
              std::uint64_t{1} << 32);

    // Past the largest count, so the squares are formed in 64 bits directly.
    const std::uint64_t first_too_big = std::uint64_t{1} << 32;
    Captured out;
    EXPECT_EQ(print_squares(out.file(), block_, first_too_big - 2, first_too_big + 5, GetParam()),
              first_too_big);
    EXPECT_EQ(out.text(), "18446744056529682436 18446744065119617025 ");
}

// A stream that accepts `room` bytes, then fails every write, and counts the
// writes that came after the first failure.
class FullDisk {
public:
    explicit FullDisk(std::size_t room) : room_(room)
    {
        file_ = fopencookie(this, "w", {nullptr, write, nullptr, nullptr});
    }
    ~FullDisk() { std::fclose(file_); }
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
    EXPECT_EQ(print_squares(disk.file(), block_, 1, largest, GetParam()), std::nullopt);
    EXPECT_TRUE(std::ferror(disk.file()));
    EXPECT_EQ(disk.writes_after_failure, 0);
}

TEST_P(PrintSquares, WidensAPipeBeforeItWrites)
{
    long most = 0;
    if (std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(limit, "%ld", &most) != 1)
            most = 0;
        std::fclose(limit);
    }
    if (most < 1 << 20)
        GTEST_SKIP() << "this system allows no pipe of 1 MiB";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* out = ::fdopen(ends[1], "w");
    ASSERT_EQ(::fcntl(ends[0], F_GETPIPE_SZ), 1 << 16);
    EXPECT_EQ(print_squares(out, block_, 1, 3, GetParam()), std::nullopt);
    EXPECT_EQ(::fcntl(ends[0], F_GETPIPE_SZ), 1 << 20);
    std::fclose(out);
    char text[16] = {};
    EXPECT_EQ(::read(ends[0], text, sizeof text), 6);
    EXPECT_STREQ(text, "1 4 9 ");
    ::close(ends[0]);
}

INSTANTIATE_TEST_SUITE_P(Formatters, PrintSquares,
                         testing::Values(Formatter::fast, Formatter::portable),
                         [](const auto& info) {
                             return info.param == Formatter::fast ? "fast" : "portable";
                         });
