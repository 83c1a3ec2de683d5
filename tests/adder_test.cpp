// adder run as a user runs it: bytes in, exact bytes out, exit status.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::string_literals;

namespace {

const std::string first = "Bitte gib eine Zahl ein: ";
const std::string second = "Bitte gib eine weitere Zahl ein: ";

std::string result(const std::string& sum)
{
    return first + second + "Das Ergebnis ist: " + sum + ".\n";
}

const std::string not_num = "Deine Eingabe ist keine Zahl.\n";
const std::string out_of_range = "Deine Zahl liegt außerhalb des gültigen Bereichs.\n";
const std::string no_input = "Fehler beim lesen des inputs.\n";
const std::string beyond_double = "1" + std::string(400, '0');
// The largest double, written out in full; twice it exceeds the range.
const std::string largest_double =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
    "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
    "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
    "168738177180919299881250404026184124858368";

struct Row {
    const char* name;
    std::string input, output;
    int status;
};

} // namespace

TEST(Adder, Dialogue)
{
    const Row rows[] = {
        {"two numbers", "2\n3.5\n", result("5.500000"), 0},
        {"rounded in the output only", "0.1\n0.2\n", result("0.300000"), 0},
        {"negative answers", "-1.5\n1.5\n", result("0.000000"), 0},
        {"10787253 is an ordinary answer", "10787253\n1\n", result("10787254.000000"), 0},
        {"a sum of 10787253 is printed", "10787252\n1\n", result("10787253.000000"), 0},
        {"point at either end", "5.\n.5\n", result("5.500000"), 0},
        {"signs and leading zeros", "+007\n-0.25\n", result("6.750000"), 0},
        {"last line without line feed", "2\n3", result("5.000000"), 0},
        {"lines after the second stay unread", "2\n3\nabc\n", result("5.000000"), 0},
        {"beyond the double range is inf", beyond_double + "\n1\n", result("inf"), 0},
        {"and -inf after a minus", "-" + beyond_double + "\n1\n", result("-inf"), 0},
        {"a sum beyond the range is inf", largest_double + "\n" + largest_double + "\n",
         result("inf"), 0},
        {"two infinities of one sign are inf", beyond_double + "\n" + beyond_double + "\n",
         result("inf"), 0},
        {"infinities of opposite sign have no sum",
         "-" + beyond_double + "\n" + beyond_double + "\n", first + second + out_of_range, 255},
        {"nor the other way round", beyond_double + "\n-" + beyond_double + "\n",
         first + second + out_of_range, 255},
        {"negative sum rounding to zero", "-0.0000001\n0\n", result("-0.000000"), 0},
        {"letters", "abc\n", first + not_num, 255},
        {"two decimal points", "1.2.3\n", first + not_num, 255},
        {"thousands separators", "1.000.000\n", first + not_num, 255},
        {"lone point", ".\n", first + not_num, 255},
        {"lone point with sign", "-.\n", first + not_num, 255},
        {"exponent", "1e5\n", first + not_num, 255},
        {"hex", "0x10\n", first + not_num, 255},
        {"inf", "inf\n", first + not_num, 255},
        {"nan", "nan\n", first + not_num, 255},
        {"comma", "3,5\n", first + not_num, 255},
        {"empty line", "\n", first + not_num, 255},
        {"carriage return", "2\r\n3\n", first + not_num, 255},
        {"bytes after a zero byte are checked", "5\0abc\n3\n"s, first + not_num, 255},
        {"refused second answer", "2\nabc\n", first + second + not_num, 255},
        {"end of input at the first prompt", "", first + no_input, 255},
        {"end of input at the second prompt", "2\n", first + second + no_input, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_outcome(run_program(ADDER, row.input), row.output, row.status);
    }
}

TEST(Adder, FailedWriteIsAFailure)
{
    for (const Output out : {Output::dev_full, Output::closed}) {
        const Outcome run = run_program(ADDER, "2\n3\n", {.out = out});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "");
    }
}

TEST(Adder, EachPromptArrivesBeforeItsAnswerIsTyped)
{
    Child child(ADDER);
    ASSERT_TRUE(child.wait_for_output(first, std::chrono::seconds(10)));
    child.send("2\n");
    ASSERT_TRUE(child.wait_for_output(first + second, std::chrono::seconds(10)));
    child.send("3\n");
    const Outcome run = child.finish();
    EXPECT_EQ(run.out, result("5.000000"));
    EXPECT_EQ(run.status, 0);
}
