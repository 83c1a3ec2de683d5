// Both programs under bad input and broken streams: what each answers, that
// it says it on standard output only, and how it ends.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::string_literals;

namespace {

const std::string squares_prompt = "Gib an, wie viele Quadratzahlen du berechnen möchtest: ";
const std::string first = "Bitte gib eine Zahl ein: ";
const std::string second = "Bitte gib eine weitere Zahl ein: ";
const std::string no_input = "Fehler beim lesen des inputs.\n";
const std::string not_int = "Deine Eingabe ist keine ganze Zahl.\n";
const std::string not_num = "Deine Eingabe ist keine Zahl.\n";
const std::string out_of_range = "Deine Zahl liegt außerhalb des gültigen Bereichs.\n";

struct Row {
    const char* name;
    const char* program;
    std::string input, output;
    int status;
};

void check(const Row& row, const Outcome& run)
{
    SCOPED_TRACE(row.name);
    expect_outcome(run, row.output, row.status);
}

} // namespace

TEST(BadInput, BytesThatAreNoAnswer)
{
    const std::string signs(10000, '-'), points(10000, '.');
    const Row rows[] = {
        {"binary bytes", SQUARES, "\x01\x02\x7f\xff\n", squares_prompt + not_int, 255},
        {"binary bytes", ADDER, "\x01\x02\x7f\xff\n", first + not_num, 255},
        {"invalid UTF-8", SQUARES, "\xc3\x28\xa0\n", squares_prompt + not_int, 255},
        {"invalid UTF-8", ADDER, "2\n\xc3\x28\xa0\n", first + second + not_num, 255},
        {"digits in another script", SQUARES, "\xd9\xa3\n", squares_prompt + not_int, 255},
        {"only a zero byte", SQUARES, "\0\n"s, squares_prompt + not_int, 255},
        {"zero byte after digits", ADDER, "12\0\n3\n"s, first + not_num, 255},
        {"zero byte without line feed", ADDER, "2\n3\0"s, first + second + not_num, 255},
        {"CR LF", SQUARES, "3\r\n", squares_prompt + not_int, 255},
        {"CR LF", ADDER, "2\r\n3\r\n", first + not_num, 255},
        {"a long run of signs", SQUARES, signs + "5\n", squares_prompt + not_int, 255},
        {"a long run of signs", ADDER, signs + "5\n", first + not_num, 255},
        {"a long run of points", ADDER, "1" + points + "\n", first + not_num, 255},
        {"a long run of points", SQUARES, "1" + points + "\n", squares_prompt + not_int, 255},
        {"empty input", SQUARES, "", squares_prompt + no_input, 255},
        {"empty input", ADDER, "", first + no_input, 255},
    };
    for (const Row& row : rows)
        check(row, run_program(row.program, row.input));
}

TEST(BadInput, StandardInputThatCannotBeRead)
{
    for (const Input in : {Input::closed, Input::directory}) {
        SCOPED_TRACE(in == Input::closed ? "closed" : "a directory");
        Child squares(SQUARES, {.in = in});
        check({"squares", SQUARES, "", squares_prompt + no_input, 255}, squares.finish());
        Child adder(ADDER, {.in = in});
        check({"adder", ADDER, "", first + no_input, 255}, adder.finish());
    }
}

TEST(BadInput, StandardOutputThatCannotBeWritten)
{
    for (const Output out : {Output::dev_full, Output::closed}) {
        SCOPED_TRACE(out == Output::closed ? "closed" : "/dev/full");
        for (const char* input : {"5\n", "abc\n", "", "1000000\n"}) {
            SCOPED_TRACE(input);
            const Outcome run = run_program(SQUARES, input, {.out = out});
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "");
        }
        for (const char* input : {"2\n3\n", "x\n", ""}) {
            SCOPED_TRACE(input);
            const Outcome run = run_program(ADDER, input, {.out = out});
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "");
        }
    }
}

// Output that fails only once the prompts are out: the reader leaves after
// reading them, and the program ignores SIGPIPE, so it sees the failure only
// in what its writes report, the last of which is the final flush.
TEST(BadInput, OutputThatFailsAfterThePrompts)
{
    for (const char* count : {"3\n", "100000\n"}) {
        SCOPED_TRACE(count);
        Child squares(SQUARES, {.sigpipe_ignored = true});
        ASSERT_TRUE(squares.wait_for_output(squares_prompt, std::chrono::seconds(10)));
        squares.stop_reading_after(0);
        squares.send(count);
        check({"squares", SQUARES, "", squares_prompt, 255}, squares.finish());
    }
    Child adder(ADDER, {.sigpipe_ignored = true});
    ASSERT_TRUE(adder.wait_for_output(first, std::chrono::seconds(10)));
    adder.send("2\n");
    ASSERT_TRUE(adder.wait_for_output(first + second, std::chrono::seconds(10)));
    adder.stop_reading_after(0);
    adder.send("3\n");
    check({"adder", ADDER, "", first + second, 255}, adder.finish());
}

// A line the reader cannot find memory for is a failed read like any other.
TEST(BadInput, ALineThatDoesNotFitIntoMemory)
{
#if defined(__SANITIZE_ADDRESS__) // its shadow memory needs more than the limit
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    if (under_checker())
        GTEST_SKIP() << "a checker cannot run under an address-space limit";
    const std::string line = std::string(std::size_t{128} << 20, '7') + "\n";
    const Launch small{.address_space = std::size_t{64} << 20};
    check({"squares", SQUARES, "", squares_prompt + no_input, 255},
          run_program(SQUARES, line, small));
    check({"adder", ADDER, "", first + no_input, 255}, run_program(ADDER, line, small));
}

// A line of 256 MiB: read whole, checked whole, and held once: the buffer
// grows in place, so the line costs its own size and little more.
TEST(BadInput, ALineOf256MiB)
{
    if (under_checker())
        GTEST_SKIP() << "too slow under a checker";
    const std::size_t size = std::size_t{256} << 20;

    const Outcome squares = run_program(SQUARES, std::string(size, '7') + "\n");
    check({"squares", SQUARES, "", squares_prompt + out_of_range, 255}, squares);

    // Leading zeros, then 2.5: the conversion must see the end of the line.
    std::string line(size - 3, '0');
    line += "2.5\n1\n";
    const Outcome adder = run_program(ADDER, line);
    check({"adder", ADDER, "", first + second + "Das Ergebnis ist: 3.500000.\n", 0}, adder);

#if !defined(__SANITIZE_ADDRESS__) // its shadow memory would count
    const long line_kib = static_cast<long>(size >> 10);
    for (const Outcome* run : {&squares, &adder}) {
        RecordProperty("peak_kib", std::to_string(run->peak_kib));
        std::printf("peak memory for a line of %ld KiB: %ld KiB\n", line_kib, run->peak_kib);
        EXPECT_LT(run->peak_kib, line_kib * 105 / 100);
    }
#endif
}
