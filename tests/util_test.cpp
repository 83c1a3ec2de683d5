// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
#include "messages.h"
#include "util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

using namespace std::string_literals;

TEST(NullTerminate, RemovesOneLineFeedAndNothingElse)
{
    const struct {
        std::string line, expected;
    } cases[] = {
        {"", ""},           // nothing to remove
        {"5\n", "5"},       // the line feed goes
        {"5", "5"},         // a last line without one
        {"\n", ""},         // an empty line
        {"5\n\n", "5\n"},   // only one line feed
        {"5\r\n", "5\r"},   // the carriage return stays
        {"5 \n", "5 "},     // so does a blank
        {"5\0\n"s, "5\0"s}, // and a zero byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        // The line behind a line feed of another, which must stay: a line
        // feed looked for before the start of an empty line is found there.
        std::string buffer = "\n" + c.line;
        const std::span<char> line(buffer.data() + 1, c.line.size());
        const std::string_view text = null_terminate(line);
        ASSERT_EQ(text.size(), c.expected.size());
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.data(), line.data());
        EXPECT_EQ(buffer.front(), '\n');
        // The line feed that went is overwritten with the terminating zero.
        if (text.size() < line.size()) {
            EXPECT_EQ(line[text.size()], '\0');
        }
    }
}

TEST(Checks, IntegerAndNumberGrammar)
{
    const struct {
        std::string text;
        bool is_int, is_num;
    } cases[] = {
        {"0", true, true},
        {"9", true, true},
        {"007", true, true},
        {"+7", true, true},
        {"-0", true, true},
        {"123456789012345678901234567890", true, true},
        {"", false, false},
        {"+", false, false},
        {"-", false, false},
        {"--5", false, false},
        {"+-5", false, false},
        {"5-", false, false},
        {" 5", false, false},
        {"5 ", false, false},
        {"5\r", false, false},
        {"5\0abc"s, false, false},
        {"\0"s, false, false},
        {"abc", false, false},
        {"1e5", false, false},
        {"0x10", false, false},
        {"inf", false, false},
        {"nan", false, false},
        {"3,5", false, false},
        {"4.5", false, true},
        {"-1.5", false, true},
        {"5.", false, true},
        {".5", false, true},
        {"+.5", false, true},
        {".", false, false},
        {"-.", false, false},
        {"+.", false, false},
        {"1.2.3", false, false},
        {"1.000.000", false, false},
        {"..5", false, false},
        {"5..", false, false},
        {"\xc3\xb6", false, false},
        // The bytes beside the digits, the signs and the point.
        {"/", false, false},
        {":", false, false},
        {"1/", false, false},
        {"9:", false, false},
        {"*5", false, false},
        {",5", false, false},
        {"1-5", false, false},
        {"1/5", false, false},
        // Bytes no keyboard gives, and long runs of what may stand once.
        {"\x01\x02\x7f\xff", false, false},
        {"\xc3\x28\xa0", false, false}, // invalid UTF-8
        {"\xd9\xa3", false, false},     // a digit of another script
        {"12\0"s, false, false},
        {std::string(10000, '-') + "5", false, false},
        {"1" + std::string(10000, '.'), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // Each text followed by a sign that is not its own: a check that
        // takes the first byte of an empty text for a sign runs past its end.
        const std::string buffer = c.text + "+";
        const std::string_view text(buffer.data(), c.text.size());
        EXPECT_EQ(is_int(text), c.is_int);
        EXPECT_EQ(is_num(text), c.is_num);
    }
}

TEST(Checks, PositiveInt)
{
    EXPECT_TRUE(is_positive_int(1));
    EXPECT_TRUE(is_positive_int(std::numeric_limits<std::int32_t>::max()));
    EXPECT_FALSE(is_positive_int(0));
    EXPECT_FALSE(is_positive_int(-4));
    EXPECT_FALSE(is_positive_int(std::numeric_limits<std::int32_t>::min()));
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// One reader call on `input`: the value, what it printed, and what it left.
template <typename Reader>
auto read_with(Reader reader, std::string input, std::string& printed, std::string& rest)
{
    const File in(fmemopen(input.data(), input.size(), "r"));
    char* text = nullptr;
    std::size_t size = 0;
    File out(open_memstream(&text, &size));
    const auto value = reader(in.get(), out.get());
    out.reset();
    printed.assign(text, size);
    std::free(text);
    rest.clear();
    char block[4096];
    while (const std::size_t n = std::fread(block, 1, sizeof block, in.get()))
        rest.append(block, n);
    return value;
}

// Both tables hold 10787253, the number that once stood for a failed read,
// so that an answer of exactly that number ended the program without a word.
// The readers report a failure apart from every value: it is an answer like
// any other.
TEST(GetCleanInt, ConvertsOrRefusesWithTheRightMessage)
{
    using text::no_input, text::not_int;
    const std::string& range = text::out_of_range;
    const struct {
        std::string input;
        std::optional<std::int32_t> value;
        std::string printed, rest;
    } cases[] = {
        {"3\n", 3, "", ""},
        {"3", 3, "", ""},
        {"3\nrest\n", 3, "", "rest\n"},
        {"007\n", 7, "", ""},
        {"010\n", 10, "", ""},
        {"+7\n", 7, "", ""},
        {"-0\n", 0, "", ""},
        {"-4\n", -4, "", ""},
        {"10787253\n", 10787253, "", ""},
        {"2147483647\n", 2147483647, "", ""},
        {"-2147483648\n", std::numeric_limits<std::int32_t>::min(), "", ""},
        {std::string(100000, '0') + "12\n", 12, "", ""},
        {"2147483648\n", INPUT_ERROR, range, ""},
        {"-2147483649\n", INPUT_ERROR, range, ""},
        {"4294967299\n", INPUT_ERROR, range, ""},
        {"99999999999999999999999999\n", INPUT_ERROR, range, ""},
        {"", INPUT_ERROR, no_input, ""},
        {"\n", INPUT_ERROR, not_int, ""},
        {"4.5\n", INPUT_ERROR, not_int, ""},
        {"3\r\n", INPUT_ERROR, not_int, ""},
        {"5\0abc\n"s, INPUT_ERROR, not_int, ""},
        {"abc\nrest", INPUT_ERROR, not_int, "rest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input.substr(0, 40)));
        std::string printed, rest;
        const auto value =
            read_with([](std::FILE* in, std::FILE* out) { return get_clean_int(in, out); }, c.input,
                      printed, rest);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(GetCleanNum, ConvertsOrRefusesWithTheRightMessage)
{
    using text::no_input, text::not_num;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string input;
        std::optional<double> value;
        std::string printed;
    } cases[] = {
        {"3.5\n", 3.5, ""},
        {"-1.5", -1.5, ""},
        {"0.1\n", 0.1, ""},
        {"5.\n", 5.0, ""},
        {".5\n", 0.5, ""},
        {"-.5\n", -0.5, ""},
        {"+007\n", 7.0, ""},
        {"10787253\n", 10787253.0, ""},
        {"10787253.00000000000000000001\n", 10787253.0, ""},
        {"1" + std::string(400, '0') + "\n", inf, ""},
        {"-1" + std::string(400, '0') + "\n", -inf, ""},
        {"0." + std::string(400, '0') + "1\n", 0.0, ""},
        {"", INPUT_ERROR, no_input},
        {"\n", INPUT_ERROR, not_num},
        {".\n", INPUT_ERROR, not_num},
        {"-.\n", INPUT_ERROR, not_num},
        {"1.2.3\n", INPUT_ERROR, not_num},
        {"1.000.000\n", INPUT_ERROR, not_num},
        {"1e5\n", INPUT_ERROR, not_num},
        {"inf\n", INPUT_ERROR, not_num},
        {"3,5\n", INPUT_ERROR, not_num},
        {"2\r\n", INPUT_ERROR, not_num},
        {"5\0abc\n"s, INPUT_ERROR, not_num},
        {"3\0"s, INPUT_ERROR, not_num}, // a last line without line feed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input.substr(0, 40)));
        std::string printed, rest;
        const auto value =
            read_with([](std::FILE* in, std::FILE* out) { return get_clean_num(in, out); }, c.input,
                      printed, rest);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(printed, c.printed);
    }
}

TEST(GetCleanNum, MinusZeroKeepsItsSign)
{
    std::string printed, rest;
    const auto value =
        read_with([](std::FILE* in, std::FILE* out) { return get_clean_num(in, out); }, "-0\n",
                  printed, rest);
    ASSERT_NE(value, INPUT_ERROR);
    const double zero = value.value_or(1.0);
    EXPECT_EQ(zero, 0.0);
    EXPECT_TRUE(std::signbit(zero));
}

// A descriptor, closed with this object unless it was handed on (-1).
struct Descriptor {
    int fd;
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Standard input replaced with /dev/null while it lives, so that a test can
// hand a reader a terminal that is the only one in sight.
class NoTerminalOnStandardInput {
public:
    NoTerminalOnStandardInput()
    {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    ~NoTerminalOnStandardInput()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    NoTerminalOnStandardInput(const NoTerminalOnStandardInput&) = delete;
    NoTerminalOnStandardInput& operator=(const NoTerminalOnStandardInput&) = delete;

private:
    int saved_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
};

// A terminal that a caller hands to a reader as its stream, on a descriptor
// of its own: a line of 4095 bytes from it may have lost its end, so both
// readers refuse it as a failed read; one byte shorter, it is whole. Only
// canonical mode gathers lines and cuts them: a terminal under stty -icanon
// hands on every byte, so a line that long is whole, and one under
// stty -echo, still canonical, cuts it all the same.
TEST(Readers, ALineATerminalMayHaveCutOnAnyDescriptor)
{
    const NoTerminalOnStandardInput only_one;
    const Descriptor controller(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (controller.fd < 0)
        GTEST_SKIP() << "this system opens no pseudo-terminal (posix_openpt: "
                     << std::strerror(errno) << "; is devpts mounted on /dev/pts?)";
    ASSERT_EQ(::grantpt(controller.fd), 0);
    ASSERT_EQ(::unlockpt(controller.fd), 0);
    const char* const name = ::ptsname(controller.fd);
    ASSERT_NE(name, nullptr);
    Descriptor opened(::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (opened.fd < 0)
        GTEST_SKIP() << "this system opens no pseudo-terminal (" << name << ": "
                     << std::strerror(errno) << "; is devpts mounted on /dev/pts?)";
    const File terminal(::fdopen(opened.fd, "r"));
    ASSERT_NE(terminal, nullptr);
    opened.fd = -1; // the stream owns it now
    const auto line = [](std::size_t length, const std::string& answer) {
        return std::string(length - answer.size(), '0') + answer + "\n";
    };
    // Ctrl-D hands on a line without its line feed, so it ends in its last
    // digit, a byte above the line feed; a second one at the start of the
    // next line ends the input.
    const auto ended_by_ctrl_d = [](std::size_t length, const std::string& answer) {
        return std::string(length - answer.size(), '0') + answer + "\x04\x04";
    };
    termios canonical{};
    ASSERT_EQ(::tcgetattr(::fileno(terminal.get()), &canonical), 0);
    ASSERT_NE(canonical.c_lflag & ICANON, 0u);
    ASSERT_NE(canonical.c_lflag & ECHO, 0u);
    const struct {
        const char* name;
        bool whole_number; // get_clean_int, or else get_clean_num
        tcflag_t cleared;  // the local modes turned off, as stty -icanon or -echo does
        std::string typed;
        std::optional<double> value;
        std::string printed;
    } rows[] = {
        {"get_clean_int, at the limit", true, 0, line(4095, "3"), INPUT_ERROR, text::no_input},
        {"get_clean_int, one byte shorter", true, 0, line(4094, "3"), 3.0, ""},
        {"get_clean_num, at the limit", false, 0, line(4095, "2.5"), INPUT_ERROR, text::no_input},
        {"get_clean_num, one byte shorter", false, 0, line(4094, "2.5"), 2.5, ""},
        {"get_clean_int, at the limit, ended by Ctrl-D", true, 0, ended_by_ctrl_d(4095, "3"),
         INPUT_ERROR, text::no_input},
        {"get_clean_int, one byte shorter, ended by Ctrl-D", true, 0, ended_by_ctrl_d(4094, "3"),
         3.0, ""},
        {"get_clean_num, at the limit, ended by Ctrl-D", false, 0, ended_by_ctrl_d(4095, "2.5"),
         INPUT_ERROR, text::no_input},
        {"get_clean_int, at the limit, not canonical", true, ICANON, line(4095, "3"), 3.0, ""},
        {"get_clean_num, at the limit, without echo", false, ECHO, line(4095, "2.5"), INPUT_ERROR,
         text::no_input},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A row ended by Ctrl-D leaves the stream at its end, where it reads
        // no more; cleared, it reads the next row's line.
        std::clearerr(terminal.get());
        termios settings = canonical;
        settings.c_lflag &= ~row.cleared;
        ASSERT_EQ(::tcsetattr(::fileno(terminal.get()), TCSANOW, &settings), 0);
        ASSERT_EQ(::write(controller.fd, row.typed.data(), row.typed.size()),
                  static_cast<ssize_t>(row.typed.size()));
        char* printed = nullptr;
        std::size_t size = 0;
        File out(open_memstream(&printed, &size));
        std::optional<double> value;
        if (row.whole_number)
            value = get_clean_int(terminal.get(), out.get());
        else
            value = get_clean_num(terminal.get(), out.get());
        out.reset();
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(std::string(printed, size), row.printed);
        std::free(printed);
    }
}

// What malloc has handed out and not taken back, in bytes: the blocks of its
// heaps in use and the large ones it mapped by themselves. A small block that
// free keeps aside for reuse counts as in use, so this is right only to a few
// KiB, which is why the lines below are long.
std::size_t allocated()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Each reader takes its line into a buffer of its own and releases it before
// it returns, on every path: a line of 1 MiB, taken or refused, leaves no
// more than the streams' own few KiB allocated.
TEST(Readers, ReleaseTheLineOnEveryPath)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "this build allocates with AddressSanitizer, whose leak check sees this at exit";
#endif
    const std::string zeros(std::size_t{1} << 20, '0');
    const struct {
        const char* name;
        bool whole_number; // get_clean_int, or else get_clean_num
        std::string input;
    } rows[] = {
        {"get_clean_int, a number", true, zeros + "3\n"},
        {"get_clean_int, out of range", true, zeros + "99999999999\n"},
        {"get_clean_num, not a number", false, zeros + "1e5\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string printed, rest;
        const std::size_t before = allocated();
        if (row.whole_number)
            read_with([](std::FILE* in, std::FILE* out) { return get_clean_int(in, out); },
                      row.input, printed, rest);
        else
            read_with([](std::FILE* in, std::FILE* out) { return get_clean_num(in, out); },
                      row.input, printed, rest);
        EXPECT_LT(allocated(), before + zeros.size() / 2);
    }
}

TEST(SquareArithmetic, OverflowBoundAndExactSquares)
{
    EXPECT_FALSE(will_square_overflow(0));
    EXPECT_FALSE(will_square_overflow(1));
    EXPECT_FALSE(will_square_overflow(0xFFFF'FFFFu));
    EXPECT_TRUE(will_square_overflow(0x1'0000'0000u));
    EXPECT_TRUE(will_square_overflow(std::numeric_limits<std::uint64_t>::max()));

    EXPECT_EQ(square(0), 0u);
    EXPECT_EQ(square(3), 9u);
    EXPECT_EQ(square(-3), 9u);
    EXPECT_EQ(square(1 << 16), std::uint64_t{1} << 32);
    EXPECT_EQ(square(std::numeric_limits<std::int32_t>::max()),
              (std::uint64_t{1} << 62) - (std::uint64_t{1} << 32) + 1);
    EXPECT_EQ(square(std::numeric_limits<std::int32_t>::min()), std::uint64_t{1} << 62);
}

// A write that failed once leaves the output incomplete for good, even when
// later writes succeed, as they do on a non-blocking pipe once its reader
// has caught up. glibc lets a test put such a stream in the place of stdout.
TEST(FlushStdout, AFailedWriteStaysAFailure)
{
    int writes = 0;
    cookie_write_function_t* const fails_first = [](void* count, const char*, std::size_t size) {
        return ++*static_cast<int*>(count) == 1 ? ssize_t{-1} : static_cast<ssize_t>(size);
    };
    std::FILE* const flaky = fopencookie(&writes, "w", {nullptr, fails_first, nullptr, nullptr});
    ASSERT_NE(flaky, nullptr);
    std::FILE* const saved = stdout;
    stdout = flaky; // nothing may print until it is back
    std::fputs("1 4 9 ", stdout);
    const bool first = flush_stdout();
    std::fputs("\nDas war's\n", stdout);
    const bool later = flush_stdout();
    stdout = saved;
    std::fclose(flaky);

    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(first);
    EXPECT_FALSE(later);
}
