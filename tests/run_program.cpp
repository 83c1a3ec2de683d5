#include "run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The program, behind the command in ZAHLEN_UNDER if that is set: a checker
// such as valgrind, split at blanks.
std::vector<std::string> command_line(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> words;
    if (const char* under = std::getenv("ZAHLEN_UNDER")) {
        std::istringstream split(under);
        for (std::string word; split >> word;)
            words.push_back(word);
    }
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

namespace {

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Appends what one read gets; false at the end of the stream.
bool drain(int fd, std::string& into)
{
    char block[65536];
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0)
        return false;
    into.append(block, static_cast<std::size_t>(n));
    return true;
}

} // namespace

void exec_program(const std::string& path, const std::vector<std::string>& args)
{
    const std::vector<std::string> words = command_line(path, args);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

bool under_checker()
{
    return std::getenv("ZAHLEN_UNDER") != nullptr;
}

Child::Child(const std::string& path, const Launch& launch)
{
    const Input in = launch.in;
    const Output out = launch.out;
    // A program that stops reading its input must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    // The pipes below must not take the places of standard descriptors that
    // the test itself was started without.
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", O_RDWR);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Open what the program gets before closing anything, so that no
        // descriptor lands on 0 or 1 by accident.
        const int in_fd = in == Input::pipe        ? in_pipe[0]
                          : in == Input::directory ? ::open(".", O_RDONLY | O_DIRECTORY)
                                                   : -1;
        const int out_fd = out == Output::pipe       ? out_pipe[1]
                           : out == Output::dev_full ? ::open("/dev/full", O_WRONLY)
                                                     : -1;
        if (in_fd >= 0)
            ::dup2(in_fd, 0);
        else
            ::close(0);
        if (out_fd >= 0)
            ::dup2(out_fd, 1);
        else
            ::close(1);
        ::dup2(err_pipe[1], 2);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        std::signal(SIGPIPE, launch.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        if (launch.address_space > 0) {
            const rlimit limit{launch.address_space, launch.address_space};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        exec_program(path, launch.args);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    ::fcntl(in_, F_SETFL, O_NONBLOCK);
    if (in != Input::pipe)
        close_fd(in_);
}

Child::~Child()
{
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Child::send(std::string_view bytes)
{
    pending_.erase(0, sent_);
    sent_ = 0;
    pending_.append(bytes);
    pump(0);
}

void Child::close_input()
{
    close_requested_ = true;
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
    if (in_ >= 0 && sent_ == pending_.size() && close_requested_)
        close_fd(in_);
    return true;
}

bool Child::wait_for_output(std::string_view text, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (outcome_.out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(static_cast<int>(left.count())))
            return outcome_.out.find(text) != std::string::npos;
    }
    return true;
}

void Child::stop_reading_after(std::size_t bytes)
{
    while (out_ >= 0 && outcome_.out.size() < bytes && pump(-1)) {
    }
    close_fd(out_);
}

Outcome Child::finish()
{
    close_input();
    while (pump(-1)) {
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    outcome_.peak_kib = usage.ru_maxrss;
    outcome_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome_;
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
