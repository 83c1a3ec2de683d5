// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Runs a built program as a user would, or under the command that the
// environment variable ZAHLEN_UNDER names, such as valgrind: bytes on
// standard input, every byte of standard output and standard error
// collected, and the exit status.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// What standard input and standard output are connected to.
enum class Input { pipe, closed, directory, file };
enum class Output { pipe, dev_full, closed, file };

// How the program is started; a Launch names only what differs, as in
// {.out = Output::closed}.
struct Launch {
    Input in = Input::pipe;
    int in_fd = -1; // with Input::file: the open file that becomes standard input
    Output out = Output::pipe;
    int out_fd = -1;       // with Output::file: the open file that becomes standard output
    bool terminal = false; // all three on one pseudo-terminal, as in a session
    std::vector<std::string> args;
    // The name the program is started under, its argv[0], where not its
    // path, as `exec -a` gives it; an emulator is told it, a checker cannot
    // be, and runs the program under its path.
    std::string name;
    bool sigpipe_ignored = false;  // as a caller that ignores it hands it on
    std::size_t address_space = 0; // a limit in bytes, or none
    // The program's own peak memory is measured (Outcome::peak_kib): it is
    // started through own_peak (own_peak.cpp), which forks it from a process
    // that holds almost nothing. Not with an address-space limit, which would
    // reach the launcher alone; not under a checker or the emulator, whose
    // own memory would count.
    bool own_peak = false;
};

struct Outcome {
    std::string out; // on a terminal: the screen, echo included
    std::string err;
    int status = -1; // the exit status, or 128 + the signal that ended it
    // The largest resident set the program itself had, in KiB, where
    // Launch::own_peak asked for it and it could be measured.
    std::optional<long> peak_kib;
};

// True when the programs run under a checker (ZAHLEN_UNDER), which makes
// them far slower and larger.
bool under_checker();

// True when the environment variable ZAHLEN_EMULATOR names an emulator
// (qemu-user), as it does for a cross build's CTest tests; it is put in
// front of each program. The emulator honours no address-space limit,
// counts its own memory in a program's peak, refuses the confinement, and
// takes the system calls that strace would see.
bool under_emulator();

// Whether a command, looked up in PATH, runs and ends with status 0, its
// streams on /dev/null. It is started without a shell, which a system as
// bare as the one the tests boot under their target's kernel lacks.
bool command_succeeds(std::vector<std::string> words);

// Why this system cannot give a program what `launch` connects it to, in one
// line, or nothing when it can: a pseudo-terminal needs devpts on /dev/pts,
// and Output::dev_full a /dev/full that refuses every write. A chroot or a
// container may lack either; a test skips the rows that need them.
std::string why_cannot_launch(const Launch& launch);

// Why strace cannot trace a program here and fail its calls on request, or
// nothing when it can. Where the environment variable ZAHLEN_WITHOUT_STRACE
// holds a reason, as the runner that boots a target's kernel hands it to a
// system it gave no strace, that is the reason.
std::string why_strace_cannot_trace();

// The arguments for strace that run `command` with the system calls `calls`
// traced into `log` and failed as `failure` says, in strace's own words
// ("error=EPERM:when=2..3"), and every other call left alone.
std::vector<std::string> failing_calls(const std::string& calls, const std::string& failure,
                                       const std::string& log, std::vector<std::string> command);

// A program that could not be started is a failure of the test that started
// it, with the reason; the Child then ends at once, with status -1.
class Child {
public:
    explicit Child(const std::string& path, const Launch& launch = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Queues bytes for standard input; they are written while output is read,
    // so neither side can block the other.
    void send(std::string_view bytes);
    // Reads output until it holds `text` or `limit` has passed; true if it does.
    // Each limit here is stretched by time_factor() (time_factor.h).
    bool wait_for_output(std::string_view text,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads output, with input left open, until the program has closed its
    // standard output and standard error, as it does when it ends, or until
    // `limit` has passed; true if it has.
    bool ends_within(std::chrono::milliseconds limit);
    // Reads standard output until it holds at least `bytes`, then closes it,
    // as a reader that leaves early does.
    void stop_reading_after(std::size_t bytes);
    // Writes the rest of the input, closes it, reads all output and waits
    // for the exit.
    Outcome finish();

    // The process id, while the program runs.
    pid_t pid() const { return pid_; }
    // This end of the program's standard output, as a reader holds it:
    // open until the program has closed its own end and all was read.
    int output_end() const { return out_; }

private:
    bool pump(int timeout_ms);
    template <class Done>
    bool pump_until(Done done, std::chrono::milliseconds limit);
    int wait();

    std::string path_; // the program, as the test named it
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int peak_report_ = -1; // own_peak's report of the program's peak
    std::string pending_;  // input to write, of which sent_ bytes are written
    std::size_t sent_ = 0;
    bool close_requested_ = false;
    Outcome outcome_;
};

// The whole run at once: `input` on standard input, then its end.
Outcome run_program(const std::string& path, std::string_view input, const Launch& launch = {});

// Checks a run as a user sees it: every byte of standard output, the exit
// status, and nothing on standard error. Long outputs are compared without
// printing them.
void expect_outcome(const Outcome& run, const std::string& output, int status);

// One row of a program's dialogue: what it is given, every byte it must
// print, and how it must end.
struct DialogueRow {
    const char* name;
    std::string input, output;
    int status;
};

// Runs the program once a row, on a pipe, and checks each run as
// expect_outcome does.
void expect_dialogue(const std::string& path, const std::vector<DialogueRow>& rows);
