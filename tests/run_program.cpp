// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
#include "run_program.h"
#include "bounds.h"
#include "time_factor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Appends what one read gets; false at the end of the stream, which on a
// terminal is the error that says its other side has closed.
bool drain(int fd, std::string& into)
{
    char block[65536];
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    into.append(block, static_cast<std::size_t>(n));
    return true;
}

// What the child's descriptors become, and how it starts: posix_spawn's two
// objects, released on every path.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Appends the words of `line`, split at blanks.
void append_words(std::vector<std::string>& words, std::string_view line)
{
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            words.emplace_back(line.substr(at, end - at));
        at = end + 1;
    }
}

// The emulator that runs a cross build's programs, as its CTest tests name
// it, or nothing.
const char* emulator()
{
    const char* const named = std::getenv("ZAHLEN_EMULATOR");
    return named != nullptr && *named != '\0' ? named : nullptr;
}

// The program with its arguments, behind the command in ZAHLEN_UNDER if that
// is set (a checker such as valgrind), and behind the emulator that runs a
// cross build's programs, which takes the name to start it under with -0.
std::vector<std::string> command_line(const std::string& path, const Launch& launch)
{
    std::vector<std::string> words;
    if (const char* under = std::getenv("ZAHLEN_UNDER"))
        append_words(words, under);
    if (const char* named = emulator()) {
        append_words(words, named);
        if (!launch.name.empty())
            words.insert(words.end(), {"-0", launch.name});
    }
    words.push_back(path);
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    return words;
}

// Once per test program: a program that stops reading its input must not end
// the test, and the pipes must not take the places of standard descriptors
// that the test itself was started without.
void prepare_parent()
{
    static const bool prepared = [] {
        std::signal(SIGPIPE, SIG_IGN);
        for (int fd = 0; fd < 3; ++fd)
            if (::fcntl(fd, F_GETFD) == -1)
                ::open("/dev/null", O_RDWR);
        return true;
    }();
    (void)prepared;
}

// Reads what own_peak reported on the pipe whose end is `fd`, once it has
// ended: the program's peak in KiB, or nothing if it reported none.
std::optional<long> read_peak(int fd)
{
    std::string report;
    while (drain(fd, report)) {
    }
    char* end = nullptr;
    const long kib = std::strtol(report.c_str(), &end, 10);
    if (report.empty() || end == report.c_str() || *end != '\n')
        return std::nullopt;
    return kib;
}

// Why no pseudo-terminal opens here, or nothing when one does: its
// controller through /dev/ptmx, and the terminal by the name devpts gives it.
std::string why_no_terminal()
{
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller < 0)
        return std::string("this system opens no pseudo-terminal (posix_openpt: ") +
               std::strerror(errno) + "; is devpts mounted on /dev/pts?)";
    std::string why;
    const char* const name =
        ::grantpt(controller) == 0 && ::unlockpt(controller) == 0 ? ::ptsname(controller) : nullptr;
    const int terminal = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal < 0)
        why = std::string("this system opens no pseudo-terminal (") + (name ? name : "ptsname") +
              ": " + std::strerror(errno) + "; is devpts mounted on /dev/pts?)";
    else
        ::close(terminal);
    ::close(controller);
    return why;
}

// Why /dev/full is not here as the device that refuses every write with
// ENOSPC, or nothing when it is.
std::string why_no_dev_full()
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        return std::string("this system has no /dev/full (") + std::strerror(errno) + ")";
    const bool refuses = ::write(full, "", 1) < 0 && errno == ENOSPC;
    ::close(full);
    return refuses ? "" : "/dev/full here is not the device that refuses every write";
}

} // namespace

std::string why_cannot_launch(const Launch& launch)
{
    // Each is asked once: what the system has does not change during a run.
    if (launch.terminal) {
        static const std::string why = why_no_terminal();
        return why;
    }
    if (launch.out == Output::dev_full) {
        static const std::string why = why_no_dev_full();
        return why;
    }
    return "";
}

bool under_checker()
{
    return std::getenv("ZAHLEN_UNDER") != nullptr;
}

bool under_emulator()
{
    return emulator() != nullptr;
}

bool command_succeeds(std::vector<std::string> words)
{
    SpawnActions spawn;
    for (int fd = 0; fd < 3; ++fd)
        ::posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null", O_RDWR, 0);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    return ::posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ) == 0 &&
           ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string why_strace_cannot_trace()
{
    if (under_emulator())
        return "strace would see the emulator's system calls, not the program's";
    if (under_checker())
        return "strace would see the checker's system calls as well";
    // What put the tests on this system may have found already why no
    // strace runs here, as the runner that boots a target's kernel does.
    if (const char* left_out = std::getenv("ZAHLEN_WITHOUT_STRACE");
        left_out != nullptr && *left_out != '\0')
        return left_out;
    if (!command_succeeds({"strace", "-V"}))
        return "strace is not installed, or does not run here";
    if (!command_succeeds({"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                           "inject=write:error=EAGAIN:when=1", "strace", "-V"}))
        return "strace runs but cannot trace here (ptrace not permitted?)";
    return "";
}

std::vector<std::string> failing_calls(const std::string& calls, const std::string& failure,
                                       const std::string& log, std::vector<std::string> command)
{
    std::vector<std::string> args = {
        "-f", "-qq", "-o", log, "-e", "trace=" + calls, "-e", "inject=" + calls + ":" + failure};
#if defined(__SANITIZE_ADDRESS__) // LeakSanitizer refuses to run under ptrace
    const char* const options = std::getenv("ASAN_OPTIONS");
    args.insert(args.end(), {"-E", std::string("ASAN_OPTIONS=") + (options ? options : "") +
                                       ":detect_leaks=0"});
#endif
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

Child::Child(const std::string& path, const Launch& launch) : path_(path)
{
    prepare_parent();
    SpawnActions spawn;
    posix_spawn_file_actions_t* const actions = &spawn.actions;
    std::vector<int> child_ends; // the child's own copies, closed here once it runs
    short flags = 0;

    if (launch.terminal) {
        // After setsid, the first terminal the child opens becomes its
        // controlling terminal, as a login session's does.
        out_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (out_ < 0 || ::grantpt(out_) != 0 || ::unlockpt(out_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal for " << path << ": " << std::strerror(errno);
            close_fd(out_);
            return;
        }
        in_ = ::fcntl(out_, F_DUPFD_CLOEXEC, 3);
        ::posix_spawn_file_actions_addopen(actions, 0, ::ptsname(out_), O_RDWR, 0);
        ::posix_spawn_file_actions_adddup2(actions, 0, 1);
        ::posix_spawn_file_actions_adddup2(actions, 0, 2);
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // Close-on-exec throughout: the child keeps only what dup2 gives it.
        int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
            ::pipe2(err_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes for " << path << ": " << std::strerror(errno);
            for (int* ends : {in_pipe, out_pipe, err_pipe}) {
                close_fd(ends[0]);
                close_fd(ends[1]);
            }
            return;
        }
        switch (launch.in) {
        case Input::pipe:
            ::posix_spawn_file_actions_adddup2(actions, in_pipe[0], 0);
            break;
        case Input::closed:
            ::posix_spawn_file_actions_addclose(actions, 0);
            break;
        case Input::directory:
            ::posix_spawn_file_actions_addopen(actions, 0, ".", O_RDONLY | O_DIRECTORY, 0);
            break;
        case Input::file: // the same open file, so the test sees where the program left it
            ::posix_spawn_file_actions_adddup2(actions, launch.in_fd, 0);
            break;
        }
        switch (launch.out) {
        case Output::pipe:
            ::posix_spawn_file_actions_adddup2(actions, out_pipe[1], 1);
            break;
        case Output::dev_full:
            ::posix_spawn_file_actions_addopen(actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case Output::closed:
            ::posix_spawn_file_actions_addclose(actions, 1);
            break;
        case Output::file:
            ::posix_spawn_file_actions_adddup2(actions, launch.out_fd, 1);
            break;
        }
        ::posix_spawn_file_actions_adddup2(actions, err_pipe[1], 2);
        child_ends = {in_pipe[0], out_pipe[1], err_pipe[1]};
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        err_ = err_pipe[0];
    }

    // SIGPIPE as a shell hands it on: by default, or ignored if asked.
    SpawnAttributes attributes;
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    if (!launch.sigpipe_ignored) {
        sigaddset(&sigpipe, SIGPIPE);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    ::posix_spawnattr_setsigdefault(&attributes.attributes, &sigpipe);
    ::posix_spawnattr_setflags(&attributes.attributes, flags);

    std::vector<std::string> words = command_line(path, launch);
    // Started by itself, the program gets the name in place of its path.
    const bool by_itself = words.front() == path;
    if (!launch.name.empty() && by_itself)
        words.front() = launch.name;
    if (launch.own_peak && by_itself) {
        if (launch.address_space > 0)
            std::abort();
        // own_peak reports on descriptor 3, which it keeps from the program.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            std::abort();
        ::posix_spawn_file_actions_adddup2(actions, report[1], 3);
        child_ends.push_back(report[1]);
        peak_report_ = report[0];
        words.insert(words.begin(), {OWN_PEAK, path});
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const std::string& file = by_itself && peak_report_ < 0 ? path : words.front();
    // The program may use program_processor_limit() of processor time of
    // its own. A program takes its starter's limits at the spawn, and counts
    // its own time from naught, also where a launcher forks it (own_peak);
    // so for the spawn alone this test program holds that soft limit, on
    // top of what it has used itself, which it never reaches in that while.
    rlimit own_cpu{};
    const bool lent = ::getrlimit(RLIMIT_CPU, &own_cpu) == 0 && [&] {
        rusage self{};
        ::getrusage(RUSAGE_SELF, &self);
        const rlim_t lend = static_cast<rlim_t>(self.ru_utime.tv_sec + self.ru_stime.tv_sec + 2 +
                                                program_processor_limit().count());
        const rlimit lending{std::min(lend, own_cpu.rlim_max), own_cpu.rlim_max};
        return lend < own_cpu.rlim_cur && ::setrlimit(RLIMIT_CPU, &lending) == 0;
    }();
    const int error =
        ::posix_spawnp(&pid_, file.c_str(), actions, &attributes.attributes, argv.data(), environ);
    if (lent)
        ::setrlimit(RLIMIT_CPU, &own_cpu);
    for (int fd : child_ends)
        close_fd(fd);
    if (error != 0) {
        // With no ends left, what is left of this one ends at once.
        pid_ = -1;
        close_fd(in_);
        close_fd(out_);
        close_fd(err_);
        ADD_FAILURE() << "cannot start " << file << ": " << std::strerror(error);
        return;
    }
    track_child(pid_);

    // The program waits for its first line, so a limit set now is in place
    // before the line arrives.
    if (launch.address_space > 0) {
        const rlimit limit{launch.address_space, launch.address_space};
        ::prlimit(pid_, RLIMIT_AS, &limit, nullptr);
    }
    ::fcntl(in_, F_SETFL, O_NONBLOCK);
    if (launch.in != Input::pipe)
        close_fd(in_);
}

Child::~Child()
{
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    close_fd(peak_report_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void Child::send(std::string_view bytes)
{
    pending_.erase(0, sent_);
    sent_ = 0;
    pending_.append(bytes);
    pump(0);
}

// One round of moving bytes: writes queued input, reads what output is
// there. False when there is nothing left to wait for.
bool Child::pump(int timeout_ms)
{
    const bool all_sent = sent_ == pending_.size();
    if (in_ >= 0 && all_sent && close_requested_)
        close_fd(in_);
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {all_sent ? -1 : in_, POLLOUT, 0}};
    if (out_ < 0 && err_ < 0)
        return false;
    if (::poll(fds, 3, timeout_ms) <= 0)
        return true;
    if (fds[0].revents && !drain(out_, outcome_.out))
        close_fd(out_);
    if (fds[1].revents && !drain(err_, outcome_.err))
        close_fd(err_);
    if (fds[2].revents & POLLOUT) {
        const ssize_t n = ::write(in_, pending_.data() + sent_, pending_.size() - sent_);
        if (n > 0)
            sent_ += static_cast<std::size_t>(n);
    }
    if (fds[2].revents & (POLLERR | POLLHUP)) { // the program has closed its input
        sent_ = pending_.size();
        close_fd(in_);
    }
    return true;
}

// Pumps until done() holds or `limit`, stretched as the machine needs, has
// passed; whether done() holds.
template <class Done>
bool Child::pump_until(Done done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + scaled(limit);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count())))
            return done();
    }
    return true;
}

bool Child::wait_for_output(std::string_view text, std::chrono::milliseconds limit)
{
    return pump_until([&] { return outcome_.out.find(text) != std::string::npos; }, limit);
}

bool Child::ends_within(std::chrono::milliseconds limit)
{
    return pump_until([&] { return out_ < 0 && err_ < 0; }, limit);
}

void Child::stop_reading_after(std::size_t bytes)
{
    while (out_ >= 0 && outcome_.out.size() < bytes && pump(-1)) {
    }
    close_fd(out_);
}

int Child::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    untrack_child(pid_);
    charge_ended_programs();
    pid_ = -1;
    if (peak_report_ >= 0) {
        outcome_.peak_kib = read_peak(peak_report_);
        close_fd(peak_report_);
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        ADD_FAILURE() << path_
                      << " used up what its test had left of its processor time (RLIMIT_CPU), "
                         "and was ended";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Outcome Child::finish()
{
    close_requested_ = true;
    while (pump(-1)) {
    }
    outcome_.status = wait();
    return std::move(outcome_);
}

Outcome run_program(const std::string& path, std::string_view input, const Launch& launch)
{
    Child child(path, launch);
    child.send(input);
    return child.finish();
}

void expect_outcome(const Outcome& run, const std::string& output, int status)
{
    if (output.size() < 4096)
        EXPECT_EQ(run.out, output);
    else
        EXPECT_TRUE(run.out == output)
            << "output differs, " << run.out.size() << " bytes instead of " << output.size();
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.err, "");
}

void expect_dialogue(const std::string& path, const std::vector<DialogueRow>& rows)
{
    for (const DialogueRow& row : rows) {
        SCOPED_TRACE(row.name);
        expect_outcome(run_program(path, row.input), row.output, row.status);
    }
}
