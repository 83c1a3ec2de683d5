// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// adder run as a user runs it: bytes in, exact bytes out, exit status.
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

using namespace text;

namespace {

const std::string beyond_double = "1" + std::string(400, '0');
// The largest double, written out in full; twice it exceeds the range.
const std::string largest_double =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
    "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
    "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
    "168738177180919299881250404026184124858368";

} // namespace

TEST(Adder, Dialogue)
{
    expect_dialogue(
        ADDER,
        {
            {"two numbers", "2\n3.5\n", adder_answer("5.500000"), 0},
            {"rounded in the output only", "0.1\n0.2\n", adder_answer("0.300000"), 0},
            {"negative answers", "-1.5\n1.5\n", adder_answer("0.000000"), 0},
            {"10787253 is an answer like any other", "10787253\n1\n",
             adder_answer("10787254.000000"), 0},
            {"a sum of 10787253 is printed", "10787252\n1\n", adder_answer("10787253.000000"), 0},
            {"point at either end", "5.\n.5\n", adder_answer("5.500000"), 0},
            {"signs and leading zeros", "+007\n-0.25\n", adder_answer("6.750000"), 0},
            {"last line without line feed", "2\n3", adder_answer("5.000000"), 0},
            {"lines after the second stay unread", "2\n3\nabc\n", adder_answer("5.000000"), 0},
            {"beyond the double range is inf", beyond_double + "\n1\n", adder_answer("inf"), 0},
            {"and -inf after a minus", "-" + beyond_double + "\n1\n", adder_answer("-inf"), 0},
            {"a sum beyond the range is inf", largest_double + "\n" + largest_double + "\n",
             adder_answer("inf"), 0},
            {"two infinities of one sign are inf", beyond_double + "\n" + beyond_double + "\n",
             adder_answer("inf"), 0},
            {"infinities of opposite sign have no sum",
             "-" + beyond_double + "\n" + beyond_double + "\n", both_prompts + out_of_range, 255},
            {"nor the other way round", beyond_double + "\n-" + beyond_double + "\n",
             both_prompts + out_of_range, 255},
            {"negative sum rounding to zero", "-0.0000001\n0\n", adder_answer("-0.000000"), 0},
            // What makes a line no number is the unit tests' business.
            {"first answer no number", "abc\n", first_prompt + not_num, 255},
            {"second answer no number", "2\nabc\n", both_prompts + not_num, 255},
            {"end of input at the second prompt", "2\n", both_prompts + no_input, 255},
        });
}

// Sums whose exact value lies just above or just below the point halfway
// between two doubles, so that a sum rounded twice, first to a wider format
// and then to a double, lands on that point and goes to the wrong side. Each
// answer converts to the double it names; the result is the nearest double to
// the exact sum.
TEST(Adder, SumsBesideAHalfwayPointAreRoundedOnce)
{
    expect_dialogue(
        ADDER,
        {
            {"1e16 + (1 + 2^-52): just above halfway, upwards",
             "10000000000000000\n1.0000000000000002\n", adder_answer("10000000000000002.000000"),
             0},
            {"(1e16 + 2) + (1 - 2^-53): just below halfway, downwards",
             "10000000000000002\n0.9999999999999999\n", adder_answer("10000000000000002.000000"),
             0},
            {"the same below zero, upwards in size", "-10000000000000000\n-1.0000000000000002\n",
             adder_answer("-10000000000000002.000000"), 0},
            {"the same below zero, downwards in size", "-10000000000000002\n-0.9999999999999999\n",
             adder_answer("-10000000000000002.000000"), 0},
            {"2^52 + (1/2 + 2^-20)", "4503599627370496\n0.5000009536743164\n",
             adder_answer("4503599627370497.000000"), 0},
            {"(2^52 + 1) + (1/2 - 2^-20)", "4503599627370497\n0.4999990463256836\n",
             adder_answer("4503599627370497.000000"), 0},
            {"2^40 + (2^-13 + 2^-65): the difference in the decimals",
             "1099511627776\n0.00012207031250000003\n", adder_answer("1099511627776.000244"), 0},
            {"(2^40 + 2^-12) + (2^-13 - 2^-66)",
             "1099511627776.000244140625\n0.00012207031249999997\n",
             adder_answer("1099511627776.000244"), 0},
        });
}
