// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The two options every command answers, and every other argument ignored.
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The arguments are worked out from the input the rows send: "3\n" to squares gives "1 4 9 "
// between its fixed lines, and "2\n3\n" to adder gives 2 + 3 as %f prints it. Both strings are
// built from inline strings of messages.h, which are initialized first because that header is
// included above.
const std::string squares_dialogue = text::squares_answer(3);
const std::string adder_dialogue = text::adder_answer("5.000000");

} // namespace

TEST(Options, VersionAndOtherArguments)
{
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        std::string input, output;
        std::string called; // the name it is started under, where not its path
    } rows[] = {
        {"squares --version", SQUARES, {"--version"}, "3\n", "squares " ZAHLEN_VERSION "\n"},
        {"adder --version", ADDER, {"--version"}, "2\n3\n", "adder " ZAHLEN_VERSION "\n"},
        {"an option after another argument",
         ADDER,
         {"x", "--version"},
         "",
         "adder " ZAHLEN_VERSION "\n"},
        {"any other argument is ignored", SQUARES, {"anything"}, "3\n", squares_dialogue},
        {"so is -h", ADDER, {"-h"}, "2\n3\n", adder_dialogue},
        {"and what follows --", SQUARES, {"--", "--help"}, "3\n", squares_dialogue},
        {"and a prefix of an option", ADDER, {"--vers"}, "2\n3\n", adder_dialogue},
        // Arguments that sort before --help, as the ones above sort after it:
        // only the same text is the option.
        {"and the empty argument", SQUARES, {""}, "3\n", squares_dialogue},
        {"and +1", ADDER, {"+1"}, "2\n3\n", adder_dialogue},
        {"and --a", SQUARES, {"--a"}, "3\n", squares_dialogue},
        {"and a prefix of --help", ADDER, {"--hel"}, "2\n3\n", adder_dialogue},
        // exec -a --version squares: the program's own name is none of its
        // arguments.
        {"and the name it was started under", SQUARES, {}, "3\n", squares_dialogue, "--version"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_outcome(run_program(row.program, row.input, {.args = row.args, .name = row.called}),
                       row.output, 0);
    }
}

namespace {

// A run that asks for the help: the name its test goes by, the program and
// its arguments, and the whole text it must print.
struct HelpRow {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const std::string& help;
};

void PrintTo(const HelpRow& row, std::ostream* out)
{
    *out << row.name;
}

class Help : public testing::TestWithParam<HelpRow> {};

// The whole text, every line: a sentence changed, added or dropped fails
// here and shows both texts.
TEST_P(Help, IsTheWholeUsageText)
{
    const HelpRow& row = GetParam();
    expect_outcome(run_program(row.program, "3\n", {.args = row.args}), row.help, 0);
}

const HelpRow help_rows[] = {
    {"squares", SQUARES, {"--help"}, text::squares_help},
    {"adder", ADDER, {"--help"}, text::adder_help},
    // --help wins wherever it stands.
    {"squares_version_then_help", SQUARES, {"--version", "--help"}, text::squares_help},
    {"adder_help_then_version", ADDER, {"--help", "--version"}, text::adder_help},
    {"squares_among_other_arguments",
     SQUARES,
     {"x", "--help", "y", "--version"},
     text::squares_help},
};

INSTANTIATE_TEST_SUITE_P(Options, Help, testing::ValuesIn(help_rows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(Options, AnswerThatCannotBeWrittenIsAFailure)
{
    // An empty reason means that /dev/full really refuses writes with ENOSPC; otherwise the whole
    // test is skipped.
    if (const std::string why = why_cannot_launch({.out = Output::dev_full}); !why.empty())
        GTEST_SKIP() << why;
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        for (const char* program : {SQUARES, ADDER}) {
            const Outcome run =
                run_program(program, "", {.out = Output::dev_full, .args = {option}});
            // A program ended by a signal would show as 128 plus its number, 134 for SIGABRT, so
            // 255 also rules out a crash.
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "");
        }
    }
}
