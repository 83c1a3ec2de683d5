// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Both programs on streams that end, cannot be read or written, or whose
// reader leaves: what each says, that it says it on standard output only,
// and how it ends.
#include "bounds.h"
#include "messages.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace text;

namespace {

struct Expected {
    std::string input, output;
    int status;
};

// What a stream condition does to a run of `program`.
void expect_run(const char* program, const Launch& launch, bool reader_leaves,
                const Expected& expected)
{
    Child child(program, launch);
    if (reader_leaves) // before any answer arrives, so that a write comes after
        child.stop_reading_after(0);
    child.send(expected.input);
    expect_outcome(child.finish(), expected.output, expected.status);
}

// A file of `size` bytes, `digit` but for the `end` it ends with, read from
// its start. It is written 64 KiB at a time, as much as a pipe takes at
// once: riscv64's kernel under emulation took ten times as long to write a
// megabyte at a time, and twenty times as long 16 MiB at a time.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_of_digits(std::size_t size, char digit,
                                                               std::string_view end)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    if (file == nullptr)
        return file;
    const std::string block(std::size_t{64} << 10, digit);
    for (std::size_t left = size - end.size(); left > 0;) {
        const std::size_t length = std::min(left, block.size());
        std::fwrite(block.data(), 1, length, file.get());
        left -= length;
    }
    std::fwrite(end.data(), 1, end.size(), file.get());
    // A write that failed marks the stream, though the flush after it may
    // find nothing left to write.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0 ||
        std::fseek(file.get(), 0, SEEK_SET) != 0)
        file.reset();
    return file;
}

} // namespace

TEST(Streams, EachConditionInBothPrograms)
{
    const Expected squares_no_input{"", squares_prompt + no_input, 255};
    const Expected adder_no_input{"", first_prompt + no_input, 255};
    const Expected no_output{"", "", 255}; // only the status tells
    const struct {
        const char* name;
        Launch launch;
        bool reader_leaves;
        Expected squares, adder;
    } rows[] = {
        {"end of input", {}, false, squares_no_input, adder_no_input},
        {"closed standard input", {.in = Input::closed}, false, squares_no_input, adder_no_input},
        {"a directory as standard input",
         {.in = Input::directory},
         false,
         squares_no_input,
         adder_no_input},
        {"/dev/full, a good answer",
         {.out = Output::dev_full},
         false,
         {"3\n", "", 255},
         {"2\n3\n", "", 255}},
        {"/dev/full, a long run or a refused second answer",
         {.out = Output::dev_full},
         false,
         {"1000000\n", "", 255},
         {"2\nx\n", "", 255}},
        {"/dev/full, a refused answer",
         {.out = Output::dev_full},
         false,
         {"abc\n", "", 255},
         {"x\n", "", 255}},
        {"/dev/full, end of input", {.out = Output::dev_full}, false, no_output, no_output},
        {"closed standard output, a good answer",
         {.out = Output::closed},
         false,
         {"3\n", "", 255},
         {"2\n3\n", "", 255}},
        {"closed standard output, a long run or a refused second answer",
         {.out = Output::closed},
         false,
         {"100000\n", "", 255},
         {"2\nx\n", "", 255}},
        {"closed standard output, a refused answer",
         {.out = Output::closed},
         false,
         {"abc\n", "", 255},
         {"x\n", "", 255}},
        {"closed standard output, end of input",
         {.out = Output::closed},
         false,
         no_output,
         no_output},
        {"a reader that leaves: SIGPIPE, 141 in a shell",
         {},
         true,
         {"3\n", "", 128 + SIGPIPE},
         {"2\n3\n", "", 128 + SIGPIPE}},
    };
    std::string left_out;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string why = why_cannot_launch(row.launch); !why.empty()) {
            left_out = std::move(why);
            continue;
        }
        {
            SCOPED_TRACE("squares");
            expect_run(SQUARES, row.launch, row.reader_leaves, row.squares);
        }
        {
            SCOPED_TRACE("adder");
            expect_run(ADDER, row.launch, row.reader_leaves, row.adder);
        }
    }
    if (!left_out.empty())
        GTEST_SKIP() << "the rows on /dev/full did not run: " << left_out;
}

// A regular file as standard input: the program reads ahead of its lines in
// blocks, and at its end hands back what it did not take, so that the next
// reader of the same open file starts right after the last line it took.
TEST(Streams, ARegularFileAsStandardInput)
{
    const struct {
        const char* name;
        const char* program;
        std::string input, output;
        int status;
        long left_at;
    } rows[] = {
        {"squares", SQUARES, "3\nrest\n", squares_answer(3), 0, 2},
        {"adder", ADDER, "2\n3.5\nrest\n", adder_answer("5.500000"), 0, 6},
        {"adder, a refused first answer", ADDER, "x\n3\n", first_prompt + not_num, 255, 2},
        {"squares, an empty file", SQUARES, "", squares_prompt + no_input, 255, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
        ASSERT_NE(file, nullptr);
        std::fputs(row.input.c_str(), file.get());
        std::fflush(file.get());
        const int fd = ::fileno(file.get());
        ::lseek(fd, 0, SEEK_SET);
        expect_outcome(run_program(row.program, "", {.in = Input::file, .in_fd = fd}), row.output,
                       row.status);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), row.left_at);
    }
}

// Output that cannot be written ends the dialogue at its first prompt: the
// program does not wait, with its input open, for an answer that it could
// never show the result of.
TEST(Streams, OutputThatFailsEndsTheDialogueAtOnce)
{
    std::string left_out;
    for (const Output out : {Output::dev_full, Output::closed}) {
        if (std::string why = why_cannot_launch({.out = out}); !why.empty()) {
            left_out = std::move(why);
            continue;
        }
        for (const char* program : {SQUARES, ADDER}) {
            SCOPED_TRACE(program);
            Child child(program, {.out = out});
            EXPECT_TRUE(child.ends_within(std::chrono::seconds(20)));
            expect_outcome(child.finish(), "", 255);
        }
    }
    if (!left_out.empty())
        GTEST_SKIP() << "the runs on /dev/full were left out: " << left_out;
}

// A reader that leaves in the middle of the longest run ends it at once.
TEST(Streams, SquaresEndsWhenItsReaderLeaves)
{
    Child child(SQUARES);
    child.send("2147483647\n");
    child.stop_reading_after(1 << 20);
    const Outcome run = child.finish();
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "");
}

// Output that fails only once the prompts are out: the reader leaves after
// reading them, and the program ignores SIGPIPE, so it sees the failure only
// in what its writes report, the last of which is the final flush.
TEST(Streams, OutputThatFailsAfterThePrompts)
{
    for (const char* count : {"3\n", "100000\n"}) {
        SCOPED_TRACE(count);
        Child squares(SQUARES, {.sigpipe_ignored = true});
        ASSERT_TRUE(squares.wait_for_output(squares_prompt));
        squares.stop_reading_after(0);
        squares.send(count);
        expect_outcome(squares.finish(), squares_prompt, 255);
    }
    Child adder(ADDER, {.sigpipe_ignored = true});
    ASSERT_TRUE(adder.wait_for_output(first_prompt));
    adder.send("2\n");
    ASSERT_TRUE(adder.wait_for_output(both_prompts));
    adder.stop_reading_after(0);
    adder.send("3\n");
    expect_outcome(adder.finish(), both_prompts, 255);
}

// A line the reader cannot find memory for is a failed read like any other.
TEST(Streams, ALineThatDoesNotFitIntoMemory)
{
#if defined(__SANITIZE_ADDRESS__) // its shadow memory needs more than the limit
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
    if (under_checker())
        GTEST_SKIP() << "a checker cannot run under an address-space limit";
    if (under_emulator())
        GTEST_SKIP() << "the emulator accepts an address-space limit and never applies it";
    const std::string line = std::string(std::size_t{128} << 20, '7') + "\n";
    const Launch small{.address_space = std::size_t{64} << 20};
    expect_outcome(run_program(SQUARES, line, small), squares_prompt + no_input, 255);
    expect_outcome(run_program(ADDER, line, small), first_prompt + no_input, 255);
}

// A line of 256 MiB: read whole, checked whole, and held once: the buffer
// grows in place, so the line costs its own size and little more. The
// bound catches a line held twice; the peak is the program's own, measured
// from a launcher that holds nothing of the test's. Each program reads the
// line from a file: the test holds no copy of it, and no pipe copies it
// once more, which on an emulated machine was most of the test's time.
TEST(Streams, ALineOf256MiB)
{
    // 10 s alone here; 110 s on two processors that stress-ng shared.
    const Deadline deadline(std::chrono::minutes(2));
    if (under_checker())
        GTEST_SKIP() << "too slow under a checker";
    const std::size_t size = std::size_t{256} << 20;
    const struct {
        const char* program;
        char digit;
        std::string_view end;
        std::string output;
        int status;
    } rows[] = {
        {SQUARES, '7', "\n", squares_prompt + out_of_range, 255},
        // Leading zeros, then 2.5: the conversion must see the end of the line.
        {ADDER, '0', "2.5\n1\n", adder_answer("3.500000"), 0},
    };
    std::vector<long> peaks;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program);
        const auto file = file_of_digits(size, row.digit, row.end);
        ASSERT_NE(file, nullptr) << "no room for the line in the temporary folder";
        const Outcome run = run_program(
            row.program, "", {.in = Input::file, .in_fd = ::fileno(file.get()), .own_peak = true});
        expect_outcome(run, row.output, row.status);
        peaks.push_back(run.peak_kib.value_or(-1));
    }

#if !defined(__SANITIZE_ADDRESS__) // its shadow memory would count
    if (under_emulator())
        GTEST_SKIP() << "the bytes are right; the peak is not measured: the emulator's own "
                        "memory counts in it";
    const long line_kib = static_cast<long>(size >> 10);
    for (const long peak : peaks) {
        RecordProperty("peak_kib", std::to_string(peak));
        std::printf("peak memory for a line of %ld KiB: %ld KiB\n", line_kib, peak);
        // The line is held whole, so a peak far below it is another
        // process's. Not the line itself: Linux before 6.2 counts up to 64
        // page faults of a process late, megabytes where a page is 64 KiB.
        EXPECT_GT(peak, line_kib / 2) << "the peak of another process";
        EXPECT_LT(peak, line_kib * 105 / 100);
    }
#endif
}

// One write that fails while the writes after it would succeed, as on a
// non-blocking pipe whose reader has not caught up: the output is
// incomplete for good, so the program writes nothing more, does not wait
// for another answer, and ends with 255. What it shows is exactly what the
// writes before the failed one wrote.
TEST(Streams, AWriteThatFailsOnceEndsTheRun)
{
    if (const std::string reason = why_strace_cannot_trace(); !reason.empty())
        GTEST_SKIP() << reason;
    const struct {
        const char* name;
        const char* program;
        int failing_write;
        std::string input, output;
    } rows[] = {
        {"squares, the prompt", SQUARES, 1, "100000\n", ""},
        {"squares, the first block of squares", SQUARES, 2, "100000\n", squares_prompt},
        {"squares, the one write of a short answer", SQUARES, 2, "3\n", squares_prompt},
        {"adder, the first prompt", ADDER, 1, "2\n", ""},
        // The second answer is never typed: a program that waits for it
        // would not end.
        {"adder, the second prompt", ADDER, 2, "2\n", first_prompt},
        {"adder, the result", ADDER, 3, "2\n3\n", both_prompts},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The nth write fails with EAGAIN, as a full non-blocking pipe fails it.
        const std::string failure = "error=EAGAIN:when=" + std::to_string(row.failing_write);
        Child child("strace",
                    {.args = failing_calls("write", failure, "/dev/null", {row.program})});
        child.send(row.input);
        EXPECT_TRUE(child.ends_within(std::chrono::seconds(20))) << "still waiting for input";
        expect_outcome(child.finish(), row.output, 255);
    }
}
