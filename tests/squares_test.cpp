// squares run as a user runs it: bytes in, exact bytes out, exit status.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

const std::string prompt = "Gib an, wie viele Quadratzahlen du berechnen möchtest: ";

// Everything a successful run prints for `count`, built the plain way.
std::string answer(std::uint64_t count)
{
    std::string text = prompt + "Hier sind " + std::to_string(count) + " Quadratzahlen:\n";
    for (std::uint64_t n = 1; n <= count; ++n)
        text += std::to_string(n * n) + ' ';
    return text + "\nDas war's\n";
}

const std::string not_int = prompt + "Deine Eingabe ist keine ganze Zahl.\n";
const std::string not_positive = prompt + "Deine eingegebene Zahl ist nicht positiv.\n";
const std::string out_of_range = prompt + "Deine Zahl liegt außerhalb des gültigen Bereichs.\n";
const std::string no_input = prompt + "Fehler beim lesen des inputs.\n";

struct Row {
    const char* name;
    std::string input, output;
    int status;
};

} // namespace

TEST(Squares, Dialogue)
{
    const Row rows[] = {
        {"three squares", "3\n", answer(3), 0},
        {"one keeps the plural heading", "1\n", answer(1), 0},
        {"last line without line feed", "3", answer(3), 0},
        {"plus sign and leading zeros", "+007\n", answer(7), 0},
        {"base ten despite a leading zero", "010\n", answer(10), 0},
        {"only the first line is read", "2\n5\n", answer(2), 0},
        {"leading zeros do not count toward the range", std::string(100000, '0') + "12\n",
         answer(12), 0},
        {"squares beyond 32 bits are exact", "65536\n", answer(65536), 0},
        {"10787253 is an ordinary count", "10787253\n", answer(10787253), 0},
        {"zero", "0\n", not_positive, 255},
        {"negative", "-4\n", not_positive, 255},
        {"smallest int is in range and not positive", "-2147483648\n", not_positive, 255},
        {"just beyond the range", "2147483648\n", out_of_range, 255},
        {"wraps to 3 without the range check", "4294967299\n", out_of_range, 255},
        {"far below the range", "-99999999999999999999\n", out_of_range, 255},
        {"letters", "abc\n", not_int, 255},
        {"decimal", "4.5\n", not_int, 255},
        {"empty line", "\n", not_int, 255},
        {"carriage return stays and fails", "3\r\n", not_int, 255},
        {"leading blank", " 3\n", not_int, 255},
        {"two signs", "--5\n", not_int, 255},
        {"lone sign", "-\n", not_int, 255},
        {"bytes after a zero byte are checked", "5\0abc\n"s, not_int, 255},
        {"end of input", "", no_input, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_outcome(run_program(SQUARES, row.input), row.output, row.status);
    }
}

TEST(Squares, ClosedStandardInputIsAFailedRead)
{
    Child child(SQUARES, {.in = Input::closed});
    const Outcome run = child.finish();
    EXPECT_EQ(run.out, no_input);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "");
}

TEST(Squares, FailedWriteIsAFailure)
{
    for (const Output out : {Output::dev_full, Output::closed}) {
        for (const char* input : {"3\n", "100000\n", "abc\n"}) {
            SCOPED_TRACE(input);
            const Outcome run = run_program(SQUARES, input, {.out = out});
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(Squares, ReaderLeavingEarlyEndsTheRun)
{
    Child child(SQUARES);
    child.send("2147483647\n");
    child.stop_reading_after(1 << 20);
    const Outcome run = child.finish();
    EXPECT_EQ(run.status, 128 + SIGPIPE); // what a shell shows as 141
    EXPECT_EQ(run.err, "");
}

TEST(Squares, PromptArrivesBeforeTheAnswerIsTyped)
{
    Child child(SQUARES);
    ASSERT_TRUE(child.wait_for_output(prompt, std::chrono::seconds(10)));
    child.send("2\n");
    const Outcome run = child.finish();
    EXPECT_EQ(run.out, answer(2));
    EXPECT_EQ(run.status, 0);
}

// FNV-1a, to compare 150 MB of output without keeping a second copy.
std::uint64_t checksum(std::string_view bytes, std::uint64_t hash = 14695981039346656037u)
{
    for (const unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211u;
    return hash;
}

TEST(Squares, TenMillionSquaresAreWhatPrintfGives)
{
    const std::uint64_t count = 10'000'000;
    const Outcome run = run_program(SQUARES, std::to_string(count) + "\n");
    ASSERT_EQ(run.status, 0);

    std::uint64_t want =
        checksum(prompt + "Hier sind " + std::to_string(count) + " Quadratzahlen:\n");
    char text[32];
    for (std::uint64_t n = 1; n <= count; ++n) {
        const int length =
            std::snprintf(text, sizeof text, "%llu ", static_cast<unsigned long long>(n) * n);
        want = checksum(std::string_view(text, static_cast<std::size_t>(length)), want);
    }
    want = checksum("\nDas war's\n", want);
    EXPECT_EQ(checksum(run.out), want) << "output of " << run.out.size() << " bytes differs";
}
