// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
#include "bounds.h"
#include "time_factor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::atomic<Deadline*> innermost{nullptr};
std::array<std::atomic<pid_t>, 64> children{};

// The test that runs, as GoogleTest names it, or the test program's part
// outside every test.
std::string current_test()
{
    const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name()
                : std::string("the test program, outside its tests,");
}

} // namespace

// Runs in the signal handler: only calls that are safe there.
void say_and_end()
{
    if (const Deadline* const deadline = innermost.load())
        (void)!::write(STDOUT_FILENO, deadline->message_, deadline->length_);
    for (std::atomic<pid_t>& child : children)
        if (const pid_t pid = child.load(); pid > 0)
            ::kill(pid, SIGKILL);
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

Deadline::Deadline(std::chrono::seconds limit)
    : outer_(innermost.load()), until_(std::chrono::steady_clock::now() + scaled(limit))
{
    static const bool handled = [] {
        struct sigaction action = {};
        action.sa_handler = [](int) { say_and_end(); };
        return ::sigaction(SIGALRM, &action, nullptr) == 0;
    }();
    (void)handled;
    const int written =
        std::snprintf(message_, sizeof message_,
                      "\n%s is still running after its deadline of %lld s (%lld s times the "
                      "time factor %ld); it is ended here, with what it started\n",
                      current_test().c_str(), static_cast<long long>(scaled(limit).count()),
                      static_cast<long long>(limit.count()), time_factor());
    length_ = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), sizeof message_ - 1);
    if (outer_ != nullptr && outer_->until_ < until_)
        outer_->until_ = until_;
    innermost = this;
    ::alarm(static_cast<unsigned>(std::max<long long>(1, scaled(limit).count())));
}

Deadline::~Deadline()
{
    innermost = outer_;
    if (outer_ == nullptr) {
        ::alarm(0);
        return;
    }
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(outer_->until_ - std::chrono::steady_clock::now());
    ::alarm(static_cast<unsigned>(std::max<long long>(1, left.count())));
}

void track_child(pid_t pid)
{
    for (std::atomic<pid_t>& child : children) {
        pid_t free = 0;
        if (child.compare_exchange_strong(free, pid))
            return;
    }
}

void untrack_child(pid_t pid)
{
    for (std::atomic<pid_t>& child : children) {
        pid_t tracked = pid;
        if (child.compare_exchange_strong(tracked, 0))
            return;
    }
}

namespace {

// Every test runs under a deadline of half a minute, stretched as the
// machine needs, from its start to its end, set-up and tear-down included:
// every test but the line of 256 MiB, which has one of its own, took at most
// 2.5 s alone on x86-64, and 8.6 s with its programs under valgrind.
class EveryTestsDeadline : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        deadline_ = std::make_unique<Deadline>(std::chrono::seconds(30));
    }
    void OnTestEnd(const testing::TestInfo&) override { deadline_.reset(); }

    std::unique_ptr<Deadline> deadline_;
};

const bool listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EveryTestsDeadline);
    return true;
}();

#if defined(ZAHLEN_MEMORY_CEILING_MIB)
// The ceiling on this test program's address space. The programs it starts
// inherit it as their own, where it lies far above what they need; under a
// checker (ZAHLEN_UNDER) they would pass it on to the checker, whose own
// reservations it would then bound, so there the test program keeps none.
// qemu-user takes a guest's limit on its address space and keeps none
// (it would bound the emulator's own memory), so under it the ceiling
// holds nothing back; under a target's own kernel it holds.
constexpr rlim_t ceiling = rlim_t{ZAHLEN_MEMORY_CEILING_MIB} << 20;
rlim_t hard_limit = RLIM_INFINITY;

// Where operator new finds no room below the ceiling: the test fails,
// saying so, and the allocation throws, which unwinds the test and frees
// what it held. The report itself allocates, so the ceiling is lifted to
// the hard limit while it is made.
void at_the_ceiling()
{
    std::set_new_handler(nullptr);
    const rlimit lifted{hard_limit, hard_limit};
    ::setrlimit(RLIMIT_AS, &lifted);
    ADD_FAILURE() << current_test() << " reached the ceiling of " << ZAHLEN_MEMORY_CEILING_MIB
                  << " MiB that its test program keeps on its own address space (RLIMIT_AS)";
    const rlimit kept{ceiling, hard_limit};
    ::setrlimit(RLIMIT_AS, &kept);
    std::set_new_handler(at_the_ceiling);
    throw std::bad_alloc();
}

const bool ceiling_kept = [] {
    rlimit given{};
    if (std::getenv("ZAHLEN_UNDER") != nullptr || ::getrlimit(RLIMIT_AS, &given) != 0)
        return false;
    // A lower limit that the test program was given stays.
    if (given.rlim_cur != RLIM_INFINITY && given.rlim_cur <= ceiling)
        return false;
    hard_limit = given.rlim_max;
    const rlimit kept{ceiling, hard_limit};
    if (::setrlimit(RLIMIT_AS, &kept) != 0)
        return false;
    std::set_new_handler(at_the_ceiling);
    return true;
}();
#endif

} // namespace
