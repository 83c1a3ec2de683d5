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
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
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

// The processor time that this test program has used, all its threads'.
std::chrono::nanoseconds used()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Sends SIGPROF once this program has used `left` more of processor time.
void arm(std::chrono::nanoseconds left)
{
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
    itimerval timer{};
    timer.it_value.tv_sec = std::max<long long>(0, whole.count());
    timer.it_value.tv_usec = static_cast<suseconds_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(left - whole).count());
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec <= 0)
        timer.it_value.tv_usec = 1;
    ::setitimer(ITIMER_PROF, &timer, nullptr);
}

void disarm()
{
    const itimerval off{};
    ::setitimer(ITIMER_PROF, &off, nullptr);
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
    : outer_(innermost.load()), until_(used() + scaled(limit))
{
    static const bool handled = [] {
        struct sigaction action = {};
        action.sa_handler = [](int) { say_and_end(); };
        return ::sigaction(SIGPROF, &action, nullptr) == 0;
    }();
    (void)handled;
    const int written = std::snprintf(
        message_, sizeof message_,
        "\n%s is still running after its deadline of %lld s of processor time (%lld s times "
        "the time factor %ld), its own and its programs'; it is ended here, with what it "
        "started\n",
        current_test().c_str(), static_cast<long long>(scaled(limit).count()),
        static_cast<long long>(limit.count()), time_factor());
    length_ = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), sizeof message_ - 1);
    if (outer_ != nullptr && outer_->until_ < until_)
        outer_->until_ = until_;
    innermost = this;
    arm(until_ - used());
}

Deadline::~Deadline()
{
    innermost = outer_;
    if (outer_ == nullptr)
        disarm();
    else
        arm(outer_->until_ - used());
}

std::chrono::seconds program_processor_limit()
{
    const Deadline* const deadline = innermost.load();
    if (deadline == nullptr)
        return scaled(std::chrono::seconds(30));
    return std::max(std::chrono::seconds(1),
                    std::chrono::ceil<std::chrono::seconds>(deadline->until_ - used()));
}

void charge_ended_programs()
{
    static std::chrono::nanoseconds charged{};
    rusage ended{};
    ::getrusage(RUSAGE_CHILDREN, &ended);
    const auto total = std::chrono::seconds(ended.ru_utime.tv_sec + ended.ru_stime.tv_sec) +
                       std::chrono::microseconds(ended.ru_utime.tv_usec + ended.ru_stime.tv_usec);
    const auto spent = total - charged;
    charged = total;
    Deadline* const deadline = innermost.load();
    if (deadline == nullptr || spent <= std::chrono::nanoseconds::zero())
        return;
    for (Deadline* each = deadline; each != nullptr; each = each->outer_)
        each->until_ -= spent;
    // The profiling timer counts this program's time in whole ticks, which
    // a test that only waits for its programs may take long to fill.
    if (deadline->until_ <= used())
        say_and_end();
    arm(deadline->until_ - used());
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

// Every test runs under a deadline of half a minute of processor time,
// stretched as the machine needs, from its start to its end, set-up and
// tear-down included:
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
