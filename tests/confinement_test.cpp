// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The confinement both programs enter at their start: the kernel shows it
// while they wait for an answer, it refuses none of the calls they make on
// any stream they may be given, and a child in the same confinement can
// neither open a file, nor reach the network, nor start a program, but still
// writes its output and ends.
#include "messages.h"
#include "pipe_limits.h"
#include "run_program.h"
#include "util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace text;

namespace {

// Why the confinement cannot be seen here, or nothing when it can. The build
// says whether it carries the confinement, not the code under test: where it
// should and the kernel takes filters, a confinement that is missing or that
// the programs fail to enter fails the tests instead of skipping them.
const char* why_not_confined()
{
    if (!ZAHLEN_CONFINEMENT_BUILT)
        return "this build carries no confinement (ZAHLEN_SANDBOX=OFF, a sanitizer, or no filter "
               "for this target)";
    if (under_emulator())
        return "the emulator refuses the confinement, so the programs run without it";
    if (::prctl(PR_GET_SECCOMP) < 0)
        return "this kernel takes no seccomp filters";
    return nullptr;
}

std::string contents(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string process_status(pid_t pid)
{
    return contents("/proc/" + std::to_string(pid) + "/status");
}

// A file of its own in the temporary folder, open for reading and writing,
// removed with this object.
struct ScratchFile {
    std::string path;
    int fd;

    ScratchFile()
    {
        const char* const folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/confinement-XXXXXX";
        fd = ::mkstemp(path.data());
    }
    ~ScratchFile()
    {
        ::close(fd);
        ::unlink(path.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void holds(const std::string& text) const
    {
        (void)!::write(fd, text.data(), text.size());
        ::lseek(fd, 0, SEEK_SET);
    }
};

// The lines of an strace log from the filter's installation on that report
// a call failed with ENOSYS: calls the confinement refused. Empty also when
// the log shows no installation, which `installed` then says.
std::string refused_calls(const std::string& log, bool& installed)
{
    const std::size_t from = log.find("PR_SET_SECCOMP");
    installed = from != std::string::npos && log.find(") = 0", from) < log.find('\n', from);
    std::string refused;
    std::istringstream lines(installed ? log.substr(from) : std::string());
    for (std::string line; std::getline(lines, line);)
        if (line.find("= -1 ENOSYS") != std::string::npos)
            refused += line + "\n";
    return refused;
}

// `echo 3 | squares`, started as `program` with `args`: the whole answer
// must come at once, and once it is there, the pipe holds `size` bytes.
void expect_pipe_after_answer(const std::string& program, const std::vector<std::string>& args,
                              int size)
{
    Child child(program, {.args = args});
    // A new pipe holds 16 pages: 64 KiB, or 1 MiB where a page holds 64 KiB
    // (ppc64el). squares widens it only once it has its count, so it starts
    // from 64 KiB everywhere.
    ASSERT_EQ(::fcntl(child.output_end(), F_SETPIPE_SZ, 1 << 16), 1 << 16);
    child.send("3\n");
    ASSERT_TRUE(child.wait_for_output(squares_answer(3))) << "no whole answer";
    EXPECT_EQ(::fcntl(child.output_end(), F_GETPIPE_SZ), size);
    ASSERT_TRUE(child.ends_within(std::chrono::seconds(20))) << "still running";
    expect_outcome(child.finish(), squares_answer(3), 0);
}

} // namespace

TEST(Confinement, IsBuiltWhereTheTargetHasIt)
{
    EXPECT_EQ(confinement_built(), ZAHLEN_CONFINEMENT_BUILT == 1);
}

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

// Which of the child's prctl calls, counted from 1, is `call`: the loader
// may make others first (on mips it asks for the floating-point mode). 0
// when the trace shows none.
int nth_prctl(const std::string& call)
{
    const ScratchFile log;
    run_program(
        "strace", "",
        {.args = {"-f", "-qq", "-o", log.path, "-e", "trace=prctl", CONFINED_CHILD, "attempts"}});
    std::istringstream lines(contents(log.path));
    int nth = 0;
    for (std::string line; std::getline(lines, line);) {
        ++nth;
        if (line.find(call) != std::string::npos)
            return nth;
    }
    return 0;
}

// Each of the two steps into the confinement refused, by strace in the
// kernel's place: confine_to_streams() must then say that the process is
// not confined, and the child says so and ends with 1.
TEST(Confinement, AStepTheKernelRefusesLeavesTheProcessUnconfined)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    if (const std::string reason = why_strace_cannot_trace(); !reason.empty())
        GTEST_SKIP() << reason;
    for (const std::string call : {"prctl(PR_SET_NO_NEW_PRIVS", "prctl(PR_SET_SECCOMP"}) {
        SCOPED_TRACE(call);
        const int nth = nth_prctl(call);
        ASSERT_GT(nth, 0) << "the child makes no " << call;
        const ScratchFile log;
        const std::string failure = "error=EINVAL:when=" + std::to_string(nth);
        const Outcome run = run_program(
            "strace", "",
            {.args = failing_calls("prctl", failure, log.path, {CONFINED_CHILD, "attempts"})});
        // strace on mips o32 sets the return value but not the error flag
        // for some calls, and says so.
        if (run.err.find("Failed to tamper") != std::string::npos) {
            std::printf("strace cannot fail %s) on this target: %s", call.c_str(), run.err.c_str());
            continue;
        }
        expect_outcome(run, "not confined\n", 1);
        // The call that failed is the one named.
        const std::string trace = contents(log.path);
        const std::size_t injected = trace.find(" (INJECTED)\n");
        ASSERT_NE(injected, std::string::npos) << trace;
        const std::size_t line = trace.rfind('\n', injected) + 1; // 0 on the first line
        EXPECT_NE(trace.substr(line, injected - line).find(call), std::string::npos) << trace;
    }
}

// What the C library does on a fault it detects, such as a corrupted heap.
TEST(Confinement, AbortStillEndsTheProcess)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    expect_outcome(run_program(CONFINED_CHILD, "", {.args = {"abort"}}), "confined\n",
                   128 + SIGABRT);
}

// Both programs under strace, on each kind of stream a caller may hand them:
// after the filter is in place, no call of theirs may fail with ENOSYS. A C
// library that starts asking by a number the table lacks shows up here, even
// where the program's answer stays right; before the filter, an ENOSYS is
// the kernel's own, which the C library handles.
TEST(Confinement, NoCallOfTheProgramsIsRefused)
{
    if (const char* reason = why_not_confined())
        GTEST_SKIP() << reason;
    if (const std::string reason = why_strace_cannot_trace(); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string at_limit = std::string(4094, '0') + "3";
    const ScratchFile squares_in, adder_in, out;
    squares_in.holds("3\n");
    adder_in.holds("2\n3.5\n");
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const struct {
        const char* name;
        const char* program;
        Launch launch;
        std::vector<std::pair<std::string, std::string>> steps; // wait for, then type
        int status;
    } rows[] = {
        {"squares, pipes, a count that widens the pipe",
         SQUARES,
         {},
         {{squares_prompt, "100000\n"}},
         0},
        {"adder, pipes", ADDER, {}, {{first_prompt, "2\n"}, {both_prompts, "3.5\n"}}, 0},
        {"squares, regular files",
         SQUARES,
         {.in = Input::file, .in_fd = squares_in.fd, .out = Output::file, .out_fd = out.fd},
         {},
         0},
        {"adder, regular files",
         ADDER,
         {.in = Input::file, .in_fd = adder_in.fd, .out = Output::file, .out_fd = out.fd},
         {},
         0},
        {"squares, /dev/null",
         SQUARES,
         {.in = Input::file, .in_fd = null, .out = Output::file, .out_fd = null},
         {},
         255},
        {"adder, /dev/null",
         ADDER,
         {.in = Input::file, .in_fd = null, .out = Output::file, .out_fd = null},
         {},
         255},
        {"squares, a terminal", SQUARES, {.terminal = true}, {{squares_prompt, "3\r"}}, 0},
        {"squares, a terminal, a line it may have cut",
         SQUARES,
         {.terminal = true},
         {{squares_prompt, at_limit + "\r"}},
         255},
        {"adder, a terminal",
         ADDER,
         {.terminal = true},
         {{first_prompt, "2\r"}, {second_prompt, "3.5\r"}},
         0},
    };
    std::string left_out;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string why = why_cannot_launch(row.launch); !why.empty()) {
            left_out = std::move(why);
            continue;
        }
        const ScratchFile log;
        Launch launch = row.launch;
        launch.args = {"-f", "-qq", "-o", log.path, row.program};
        Child child("strace", launch);
        for (const auto& [prompt, answer] : row.steps) {
            ASSERT_TRUE(child.wait_for_output(prompt)) << "no prompt: " << prompt;
            child.send(answer);
        }
        ASSERT_TRUE(child.ends_within(std::chrono::seconds(20))) << "still waiting for input";
        EXPECT_EQ(child.finish().status, row.status);
        bool installed = false;
        const std::string trace = contents(log.path);
        EXPECT_EQ(refused_calls(trace, installed), "");
        EXPECT_TRUE(installed) << "the program did not confine itself:\n" << trace;
    }
    ::close(null);
    if (!left_out.empty())
        GTEST_SKIP() << "the rows on a terminal did not run: " << left_out;
}

// The calls by which squares widens its pipe, fstat and fcntl on standard
// output, are ones its confinement allows: refused, they would leave the
// answer right and the pipe at 64 KiB.
TEST(Confinement, SquaresWidensItsPipe)
{
    if (const std::string why = why_no_pipe_of(1 << 20); !why.empty())
        GTEST_SKIP() << why;
    expect_pipe_after_answer(SQUARES, {}, 1 << 20);
}

// A kernel that refuses a pipe as large as asked for, played by strace,
// which fails fcntl with EPERM where `when` says: squares asks for 1 MiB,
// then for half as much in turn while that is more than the pipe holds, and
// keeps the first size it gets; a refusal costs it nothing but the wider
// pipe, and never its answer.
TEST(Confinement, SquaresTakesWhatPipeTheKernelGrants)
{
    if (const std::string reason = why_strace_cannot_trace(); !reason.empty())
        GTEST_SKIP() << reason;
    if (const std::string why = why_no_pipe_of(1 << 18); !why.empty())
        GTEST_SKIP() << why;
    const struct {
        const char* name;
        const char* when; // the calls of fcntl that fail: the first asks for the size
        int size;
    } rows[] = {
        {"its size cannot be read", "1", 1 << 16},
        {"every size refused", "2+", 1 << 16},
        {"1 MiB and 512 KiB refused", "2..3", 1 << 18},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string failure = std::string("error=EPERM:when=") + row.when;
        expect_pipe_after_answer(
            "strace", failing_calls("fcntl,?fcntl64", failure, "/dev/null", {SQUARES}), row.size);
    }
}

// valgrind runs a program in the program's own process, where the filter
// would refuse valgrind's calls: the programs see it and run unconfined
// there, so that memcheck and callgrind give the answer and their report,
// and confine_to_streams() says so, as the child shows.
TEST(Confinement, ValgrindRunsTheProgramsUnconfined)
{
#if !__has_include(<valgrind/valgrind.h>)
    GTEST_SKIP() << "the build found no valgrind header, so its programs cannot tell valgrind";
#endif
    if (!confinement_built())
        GTEST_SKIP() << "this build carries no confinement";
    if (under_emulator() || under_checker())
        GTEST_SKIP() << "the programs already run under an emulator or a checker";
    if (!command_succeeds({"valgrind", "--version"}))
        GTEST_SKIP() << "valgrind is not installed";
    const struct {
        const char* tool;
        std::vector<std::string> options;
        const char* report; // a line of the report that says the run was seen whole
    } tools[] = {
        {"memcheck", {"--error-exitcode=125"}, "ERROR SUMMARY: 0 errors"},
        {"callgrind", {"--callgrind-out-file=/dev/null"}, "Collected"},
    };
    const struct {
        const char* program;
        std::vector<std::string> args;
        std::string input, output;
        int status;
    } runs[] = {
        {SQUARES, {}, "3\n", squares_answer(3), 0},
        {ADDER, {}, "2\n3.5\n", adder_answer("5.500000"), 0},
        {CONFINED_CHILD, {"attempts"}, "", "not confined\n", 1},
    };
    for (const auto& tool : tools) {
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(tool.tool) + ", " + run.program);
            std::vector<std::string> args = {std::string("--tool=") + tool.tool};
            args.insert(args.end(), tool.options.begin(), tool.options.end());
            args.emplace_back(run.program);
            args.insert(args.end(), run.args.begin(), run.args.end());
            const Outcome outcome = run_program("valgrind", run.input, {.args = args});
            EXPECT_EQ(outcome.out, run.output);
            EXPECT_EQ(outcome.status, run.status);
            EXPECT_NE(outcome.err.find(tool.report), std::string::npos) << outcome.err;
        }
    }
}
