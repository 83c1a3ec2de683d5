// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Runs a program and reports the largest resident set that the program
// itself had, counted from nothing:
//
//   own_peak PATH ARGV0 ARGS...   runs PATH with ARGV0 as its name, writes
//                                 its peak in KiB and a line feed to
//                                 descriptor 3, and ends as PATH ended
//
// A process's peak (ru_maxrss) begins at the peak of the memory it had
// before its exec: for a program that a test spawns, the test's memory,
// which the test may still be growing while the exec samples it (a vfork
// parent runs on before its child's exec has counted the old memory). This
// launcher holds almost nothing and forks the program from itself, so what
// the program starts from is a copy of this small process, fixed at the
// fork, and what it ends with is its own use.
//
// The program gets everything else as the launcher got it: its standard
// streams, session, environment, limits and signal dispositions; only
// descriptor 3 is closed on its exec. It is killed if the launcher is.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    constexpr int report = 3;
    if (argc < 3 || ::fcntl(report, F_SETFD, FD_CLOEXEC) != 0)
        return 125;
    const pid_t launcher = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != launcher)
            ::_exit(125);
        ::execv(argv[1], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return 125;
    if (::dprintf(report, "%ld\n", usage.ru_maxrss) < 0 || ::close(report) != 0)
        return 125;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Ends by the same signal, without a core file of its own.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    std::signal(WTERMSIG(status), SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, WTERMSIG(status));
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
}
