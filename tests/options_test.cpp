// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The two options every command answers, and every other argument ignored.
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

TEST(Options, HelpSaysWhatAndWhereTheManualIs)
{
    // What a user must know before the first answer: the range of the
    // count, and that a decimal number takes a point, never a comma.
    const std::string squares_range = "eine ganze\nZahl von 1 bis 2147483647 ";
    const std::string adder_point =
        "\nDas Dezimaltrennzeichen ist der Punkt, wie in 3.5; ein Komma wird\nabgewiesen.\n";
    const struct {
        std::string name;
        const char* program;
        std::vector<std::string> args;
        const std::string& says;
    } rows[] = {
        {"squares", SQUARES, {"--help"}, squares_range},
        {"adder", ADDER, {"--help"}, adder_point},
        // --help wins wherever it stands.
        {"squares", SQUARES, {"--version", "--help"}, squares_range},
        {"adder", ADDER, {"--help", "--version"}, adder_point},
        {"squares", SQUARES, {"x", "--help", "y", "--version"}, squares_range},
    };
    for (const auto& [name, program, args, says] : rows) {
        SCOPED_TRACE(name);
        const Outcome run = run_program(program, "3\n", {.args = args});
        EXPECT_TRUE(run.out.starts_with("Aufruf: " + name + " [--help | --version]\n")) << run.out;
        EXPECT_TRUE(run.out.ends_with("\nHandbuch: man " + name + "\n")) << run.out;
        EXPECT_NE(run.out.find(says), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Rückgabewert: 0"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("255"), std::string::npos) << run.out;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

TEST(Options, AnswerThatCannotBeWrittenIsAFailure)
{
    if (const std::string why = why_cannot_launch({.out = Output::dev_full}); !why.empty())
        GTEST_SKIP() << why;
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        for (const char* program : {SQUARES, ADDER}) {
            const Outcome run =
                run_program(program, "", {.out = Output::dev_full, .args = {option}});
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "");
        }
    }
}
