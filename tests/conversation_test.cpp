// Both programs in conversation, on a pipe and on a pseudo-terminal as a
// person sees them: each prompt is there before its answer is typed, and on
// a terminal the typed answer is echoed on the prompt's line.
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace text;

TEST(Conversation, EachPromptArrivesBeforeItsAnswer)
{
    // Enter on a terminal sends a carriage return, which the terminal turns
    // into a line feed; it shows every line feed as a carriage return and a
    // line feed. Ctrl-D at the start of a line ends the input.
    const struct {
        const char* name;
        const char* program;
        bool terminal;
        std::vector<std::pair<std::string, std::string>> steps; // wait for, then type
        std::string output;
        int status;
    } rows[] = {
        {"squares on a pipe", SQUARES, false, {{squares_prompt, "2\n"}}, squares_answer(2), 0},
        {"adder on a pipe",
         ADDER,
         false,
         {{first_prompt, "2\n"}, {both_prompts, "3\n"}},
         adder_answer("5.000000"),
         0},
        {"squares on a terminal",
         SQUARES,
         true,
         {{squares_prompt, "3\r"}},
         squares_prompt + "3\r\nHier sind 3 Quadratzahlen:\r\n1 4 9 \r\nDas war's\r\n",
         0},
        {"adder on a terminal",
         ADDER,
         true,
         {{first_prompt, "2\r"}, {second_prompt, "3.5\r"}},
         first_prompt + "2\r\n" + second_prompt + "3.5\r\nDas Ergebnis ist: 5.500000.\r\n",
         0},
        {"end of input on a terminal is reported on the prompt's line",
         SQUARES,
         true,
         {{squares_prompt, "\x04"}},
         squares_prompt + "Fehler beim lesen des inputs.\r\n",
         255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Child child(row.program, {.terminal = row.terminal});
        for (const auto& [prompt, answer] : row.steps) {
            ASSERT_TRUE(child.wait_for_output(prompt)) << "no prompt: " << prompt;
            child.send(answer);
        }
        expect_outcome(child.finish(), row.output, row.status);
    }
}
