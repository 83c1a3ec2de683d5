// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// squares run as a user runs it: bytes in, exact bytes out, exit status.
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

using namespace text;

TEST(Squares, Dialogue)
{
    expect_dialogue(
        SQUARES,
        {
            {"three squares", "3\n", squares_answer(3), 0},
            {"one keeps the plural heading", "1\n", squares_answer(1), 0},
            {"last line without line feed", "3", squares_answer(3), 0},
            {"plus sign and leading zeros", "+007\n", squares_answer(7), 0},
            {"base ten despite a leading zero", "010\n", squares_answer(10), 0},
            {"only the first line is read", "2\n5\n", squares_answer(2), 0},
            {"leading zeros do not count toward the range", std::string(100000, '0') + "12\n",
             squares_answer(12), 0},
            {"squares beyond 32 bits are exact", "65536\n", squares_answer(65536), 0},
            {"zero", "0\n", squares_prompt + not_positive, 255},
            {"negative", "-4\n", squares_prompt + not_positive, 255},
            {"smallest int is in range and not positive", "-2147483648\n",
             squares_prompt + not_positive, 255},
            {"just beyond the range", "2147483648\n", squares_prompt + out_of_range, 255},
            {"wraps to 3 without the range check", "4294967299\n", squares_prompt + out_of_range,
             255},
            {"far below the range", "-99999999999999999999\n", squares_prompt + out_of_range, 255},
            // What makes a line no whole number is the unit tests' business.
            {"not a whole number", "abc\n", squares_prompt + not_int, 255},
        });
}

// FNV-1a, to compare 160 MB of output without keeping a second copy.
std::uint64_t checksum(std::string_view bytes, std::uint64_t hash = 14695981039346656037u)
{
    for (const unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211u;
    return hash;
}

// The count is 10787253, the number that once stood for a failed read, so
// that an answer of exactly that number ended the program without a word.
// The readers report a failure apart from every value; this count is an
// answer like any other.
TEST(Squares, TenMillionSquaresAreWhatPrintfGives)
{
    const std::uint64_t count = 10'787'253;
    const Outcome run = run_program(SQUARES, std::to_string(count) + "\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    std::uint64_t want =
        checksum(squares_prompt + heading_start + std::to_string(count) + heading_end);
    char digits[32];
    for (std::uint64_t n = 1; n <= count; ++n) {
        const int length =
            std::snprintf(digits, sizeof digits, "%llu ", static_cast<unsigned long long>(n) * n);
        want = checksum(std::string_view(digits, static_cast<std::size_t>(length)), want);
    }
    want = checksum(squares_end, want);
    EXPECT_EQ(checksum(run.out), want) << "output of " << run.out.size() << " bytes differs";
}

// What squares prints for a count, as the x86-64 build prints it: its
// length and checksum. Every target's build gives the same bytes, whatever
// formatter it ships and however its C library buffers, so that these hold
// a target's output to the reference without a call of printf per square,
// which on a slow emulated machine is most of the ten million's time: the
// test above holds the x86-64 build's bytes to printf's.
void expect_the_bytes_x86_prints(std::uint64_t count, std::size_t size, std::uint64_t sum)
{
    const Outcome run = run_program(SQUARES, std::to_string(count) + "\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.size(), size);
    EXPECT_EQ(checksum(run.out), sum);
}

// A million, which a slow emulated machine runs in seconds.
TEST(Squares, AMillionSquaresAreTheBytesThatX86Prints)
{
    expect_the_bytes_x86_prints(1'000'000, 12'537'635u, 13'357'815'876'388'459'016u);
}

TEST(Squares, TenMillionSquaresAreTheBytesThatX86Prints)
{
    // Where a checker runs, the test against printf runs the same program on
    // the same count beside this one, which there takes minutes.
    if (under_checker())
        GTEST_SKIP() << "the test against printf runs this count under the checker";
    expect_the_bytes_x86_prints(10'787'253, 157'971'408u, 4'596'574'210'303'334'355u);
}
