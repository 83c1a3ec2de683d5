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
