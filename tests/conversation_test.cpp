// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Both programs in conversation, on a pipe and on a pseudo-terminal as a
// person sees them: each prompt is there before its answer is typed, and on
// a terminal the typed answer is echoed on the prompt's line.
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using namespace text;

namespace {

// A conversation: the program, where it runs, what to wait for and what to
// type then, and every byte it must have printed when it ends.
struct Exchange {
    const char* name;
    const char* program;
    bool terminal;
    std::vector<std::pair<std::string, std::string>> steps; // wait for, then type
    std::string output;
    int status;
};

void converse(const Exchange& row)
{
    SCOPED_TRACE(row.name);
    Child child(row.program, {.terminal = row.terminal});
    for (const auto& [prompt, answer] : row.steps) {
        ASSERT_TRUE(child.wait_for_output(prompt)) << "no prompt: " << prompt;
        child.send(answer);
    }
    // A terminal's input stays open: a program that waits for more would
    // wait for good.
    ASSERT_TRUE(child.ends_within(std::chrono::seconds(20))) << "still waiting for input";
    expect_outcome(child.finish(), row.output, row.status);
}

// Each row that this system can start, in turn; why the others could not
// run, or nothing when all did.
template <std::size_t rows>
std::string converse_all(const Exchange (&table)[rows])
{
    std::string left_out;
    for (const Exchange& row : table) {
        if (std::string why = why_cannot_launch({.terminal = row.terminal}); !why.empty())
            left_out = std::move(why);
        else
            converse(row);
    }
    return left_out;
}

} // namespace

TEST(Conversation, EachPromptArrivesBeforeItsAnswer)
{
    // Enter on a terminal sends a carriage return, which the terminal turns
    // into a line feed; it shows every line feed as a carriage return and a
    // line feed. Ctrl-D at the start of a line ends the input.
    const Exchange rows[] = {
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
    if (const std::string left_out = converse_all(rows); !left_out.empty())
        GTEST_SKIP() << "the rows on a terminal did not run: " << left_out;
}

// A terminal in canonical mode hands on at most 4095 bytes of a line, then
// its line feed, and drops what is typed beyond them while it still echoes
// it. A line that long may have lost its end, so it is refused as a line
// that could not be read; one byte shorter, it is whole. A pipe keeps lines
// of any length. The line is leading zeros, then the answer, so that a line
// cut anywhere would give another number.
TEST(Conversation, ALineATerminalMayHaveCutIsRefused)
{
    const std::size_t limit = 4095;
    const auto line = [](std::size_t length, const std::string& answer) {
        return std::string(length - answer.size(), '0') + answer;
    };
    const std::string at_limit = line(limit, "3"), shorter = line(limit - 1, "3"),
                      longer = line(limit + 1000, "3");
    const std::string num_at_limit = line(limit, "2.5"), num_shorter = line(limit - 1, "2.5");
    // Ctrl-D hands on a line without its line feed; a second one at the
    // start of the next line ends the input. Such a line ends in whatever
    // was typed last: a tab, which lies below the line feed, or a digit,
    // which lies above it, and neither may pass for one.
    const std::string tab_at_limit = line(limit, "3\t");
    const std::string refused = "\r\nFehler beim lesen des inputs.\r\n";
    const Exchange rows[] = {
        {"squares, a line at the limit",
         SQUARES,
         true,
         {{squares_prompt, at_limit + "\r"}},
         squares_prompt + at_limit + refused,
         255},
        {"squares, a line at the limit that ends in a tab, ended by Ctrl-D",
         SQUARES,
         true,
         {{squares_prompt, tab_at_limit + "\x04\x04"}},
         squares_prompt + tab_at_limit + "Fehler beim lesen des inputs.\r\n",
         255},
        {"squares, a line at the limit that ends in a digit, ended by Ctrl-D",
         SQUARES,
         true,
         {{squares_prompt, at_limit + "\x04\x04"}},
         squares_prompt + at_limit + "Fehler beim lesen des inputs.\r\n",
         255},
        {"squares, a longer line, which the terminal cuts",
         SQUARES,
         true,
         {{squares_prompt, longer + "\r"}},
         squares_prompt + longer + refused,
         255},
        {"squares, one byte shorter",
         SQUARES,
         true,
         {{squares_prompt, shorter + "\r"}},
         squares_prompt + shorter + "\r\nHier sind 3 Quadratzahlen:\r\n1 4 9 \r\nDas war's\r\n",
         0},
        {"adder, a line at the limit",
         ADDER,
         true,
         {{first_prompt, num_at_limit + "\r"}},
         first_prompt + num_at_limit + refused,
         255},
        {"adder, a line at the limit that ends in a digit, ended by Ctrl-D",
         ADDER,
         true,
         {{first_prompt, num_at_limit + "\x04\x04"}},
         first_prompt + num_at_limit + "Fehler beim lesen des inputs.\r\n",
         255},
        {"adder, one byte shorter",
         ADDER,
         true,
         {{first_prompt, num_shorter + "\r"}, {second_prompt, "1\r"}},
         first_prompt + num_shorter + "\r\n" + second_prompt +
             "1\r\nDas Ergebnis ist: 3.500000.\r\n",
         0},
        {"squares on a pipe, a line of 100,000 bytes",
         SQUARES,
         false,
         {{squares_prompt, line(100'000, "3") + "\n"}},
         squares_answer(3),
         0},
        {"adder on a pipe, a line of 100,000 bytes",
         ADDER,
         false,
         {{first_prompt, line(100'000, "2.5") + "\n"}, {both_prompts, "1\n"}},
         adder_answer("3.500000"),
         0},
    };
    if (const std::string left_out = converse_all(rows); !left_out.empty())
        GTEST_SKIP() << "the rows on a terminal did not run: " << left_out;
}
