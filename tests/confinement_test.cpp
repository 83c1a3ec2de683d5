// The confinement both programs enter at their start: the kernel shows it
// while they wait for an answer, and a child in the same confinement can
// neither open a file, nor reach the network, nor start a program, but still
// writes its output and ends.
#include "messages.h"
#include "run_program.h"
#include "util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

using namespace text;

namespace {

// Why the confinement cannot be seen here, or nothing when it can.
const char* why_not_confined()
{
    if (!confinement_built())
        return "this build carries no confinement (ZAHLEN_SANDBOX=OFF, or no filter for this "
               "target)";
    if (under_emulator())
        return "the emulator refuses the confinement, so the programs run without it";
    return nullptr;
}

std::string process_status(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::stringstream status;
    status << file.rdbuf();
    return status.str();
}

} // namespace

TEST(Confinement, AProgramWaitingForAnAnswerIsConfined)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    for (const auto& [program, prompt] :
         {std::pair{SQUARES, squares_prompt}, std::pair{ADDER, first_prompt}}) {
        SCOPED_TRACE(program);
        Child child(program);
        ASSERT_TRUE(child.wait_for_output(prompt));
        const std::string status = process_status(child.pid());
        EXPECT_NE(status.find("\nSeccomp:\t2\n"), std::string::npos) << status;
        EXPECT_NE(status.find("\nNoNewPrivs:\t1\n"), std::string::npos) << status;
    }
}

TEST(Confinement, EveryAttemptBeyondTheStreamsFails)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    expect_outcome(run_program(CONFINED_CHILD, "", {.args = {"attempts"}}),
                   "open a file: refused\n"
                   "create a socket: refused\n"
                   "map executable memory: refused\n"
                   "write to standard error: refused\n"
                   "start a program: refused\n",
                   0);
}

// Each line of the filter's table, on the kernel itself: a call that the
// line allows, and the nearest ones it does not (another stream, an
// executable mapping, another command, signal or process). The child names
// each call that came out otherwise, then how many it tried.
TEST(Confinement, EachLineAllowsItsCallAndNothingNextToIt)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    const Outcome run = run_program(CONFINED_CHILD, "", {.args = {"calls"}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    // The count alone, of at least as many calls as the table has lines.
    ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_TRUE(run.out.ends_with(" calls\n")) << run.out;
    EXPECT_GE(std::stoi(run.out), 30) << run.out;
}

// What the C library does on a fault it detects, such as a corrupted heap.
TEST(Confinement, AbortStillEndsTheProcess)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    expect_outcome(run_program(CONFINED_CHILD, "", {.args = {"abort"}}), "confined\n",
                   128 + SIGABRT);
}
