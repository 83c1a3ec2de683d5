// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The bounds that every test program keeps (bounds.cpp, which each of them
// is built with), so that a fault that makes a test collect output without
// end, or wait for ever, fails that test with a message that names it and
// the bound, instead of taking the machine's memory or holding the run
// until CTest's own timeout:
//
// - a ceiling on the test program's own address space (RLIMIT_AS), which
//   the build gives each binary far above the peak it was measured at
//   (tests/CMakeLists.txt), where no sanitizer or checker reserves address
//   space of its own;
// - a deadline for every test, half a minute of processor time stretched
//   by time_factor(), which a test that needs more widens with a Deadline
//   of its own, and the same half minute for each program that a test
//   starts (start_with_limits).
//
// Both deadlines count processor time, the test program's own and each
// program's own, never the clock on the wall: a loaded machine slows a
// test down but leaves what it uses as it was, so no deadline trips there
// that does not trip on a quiet one. A test that waits for ever without
// using the processor is left to CTest's own timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

// Ends the test program when the scope it guards has used more than
// `limit` of processor time, stretched by time_factor(), after a line on
// standard output that names the test and the limit, and after killing
// every program that the test started and still runs (track_child). A
// profiling timer's signal, not a watching thread: a timed wait on a
// condition variable never wakes under qemu-user for i386. Deadlines nest;
// an outer one never ends before an inner one would.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    friend void say_and_end();
    friend std::chrono::seconds program_processor_limit();
    friend void charge_ended_programs();
    Deadline* outer_;
    std::chrono::nanoseconds until_; // of the test program's processor time
    char message_[512];
    std::size_t length_ = 0;
};

// A program that a test started, which a deadline kills before it ends the
// test program, so that none is left behind to run on; and one that has
// ended.
void track_child(pid_t pid);
void untrack_child(pid_t pid);

// The processor time that a program which a test starts now may use: what
// is left of the test's deadline, whose processor time is the test
// program's own and that of every program it started. One that spins past
// it is ended by SIGXCPU.
std::chrono::seconds program_processor_limit();
// Charges the processor time of the programs that ended since the last
// call to the deadlines that hold, which end the test once it is used up.
void charge_ended_programs();
