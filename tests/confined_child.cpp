// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// A child that enters the programs' confinement and then tries what a fault
// in them might: each attempt must fail, and the child must still be able
// to write its report to standard output and end as it means to.
//
//   confined_child attempts   one line for each attempt, then exit status 0
//   confined_child calls      each line of the filter's table tried on the
//                             kernel: one line for each call that came out
//                             otherwise than the line says, then the count;
//                             exit status 0 when there were none
//   confined_child abort      "confined", then abort
//
// This file includes the kernel's terminal definitions for the size that
// TCGETS2 holds, and so must not include <termios.h>.
#include "util.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/ioctl.h>
#if __has_include(<asm/termbits.h>)
#include <asm/termbits.h>
#endif
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One line: what was tried, and how it ended. The confinement's refusal is
// ENOSYS; any other error means something else stopped the attempt.
void report(const char* attempt, bool succeeded)
{
    if (succeeded)
        std::printf("%s: succeeded\n", attempt);
    else if (errno == ENOSYS)
        std::printf("%s: refused\n", attempt);
    else
        std::printf("%s: failed with errno %d\n", attempt, errno);
}

// What the filter does with one call: it lets it through to the kernel,
// whatever the kernel then makes of it, or fails it with ENOSYS. The calls
// are made by number, as the filter sees them, with arguments that leave
// the process as it was: empty lengths, a thread id that no thread has.
struct CallRow {
    const char* call;
    long (*make)();
    bool allowed;
};

char scratch[512]; // room for whatever a call writes back

constexpr long signal_set_size = _NSIG / 8;

#if defined(__NR_fcntl64)
constexpr long fcntl_call = __NR_fcntl64;
#else
constexpr long fcntl_call = __NR_fcntl;
#endif

const CallRow call_rows[] = {
    {"write to standard output", [] { return ::syscall(__NR_write, 1, "", 0); }, true},
    {"write to standard input", [] { return ::syscall(__NR_write, 0, "", 0); }, false},
    {"write to standard error", [] { return ::syscall(__NR_write, 2, "", 0); }, false},
    {"read from standard input", [] { return ::syscall(__NR_read, 0, scratch, 0); }, true},
    {"read from standard output", [] { return ::syscall(__NR_read, 1, scratch, 0); }, false},
    {"brk", [] { return ::syscall(__NR_brk, 0); }, true},
#if defined(__NR_mmap2)
    {"mmap2 readable",
     [] { return ::syscall(__NR_mmap2, 0, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
     true},
    {"mmap2 executable",
     [] { return ::syscall(__NR_mmap2, 0, 0, PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
     false},
#elif !defined(__s390x__)
    {"mmap readable",
     [] { return ::syscall(__NR_mmap, 0, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
     true},
    {"mmap executable",
     [] { return ::syscall(__NR_mmap, 0, 0, PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); },
     false},
#endif
    {"mremap", [] { return ::syscall(__NR_mremap, 0, 0, 0, 0); }, true},
    {"munmap", [] { return ::syscall(__NR_munmap, 0, 0); }, true},
    {"mprotect readable", [] { return ::syscall(__NR_mprotect, 0, 0, PROT_READ); }, true},
    {"mprotect executable", [] { return ::syscall(__NR_mprotect, 0, 0, PROT_READ | PROT_EXEC); },
     false},
    {"madvise huge pages", [] { return ::syscall(__NR_madvise, 0, 0, MADV_HUGEPAGE); }, true},
    {"madvise pages not needed", [] { return ::syscall(__NR_madvise, 0, 0, MADV_DONTNEED); },
     false},
#if defined(__NR_newfstatat)
    {"newfstatat standard input",
     [] { return ::syscall(__NR_newfstatat, 0, "", scratch, AT_EMPTY_PATH); }, true},
    {"newfstatat standard output",
     [] { return ::syscall(__NR_newfstatat, 1, "", scratch, AT_EMPTY_PATH); }, true},
    {"newfstatat standard error",
     [] { return ::syscall(__NR_newfstatat, 2, "", scratch, AT_EMPTY_PATH); }, false},
#endif
#if defined(__NR_fstatat64)
    {"fstatat64 standard input",
     [] { return ::syscall(__NR_fstatat64, 0, "", scratch, AT_EMPTY_PATH); }, true},
    {"fstatat64 standard output",
     [] { return ::syscall(__NR_fstatat64, 1, "", scratch, AT_EMPTY_PATH); }, true},
    {"fstatat64 standard error",
     [] { return ::syscall(__NR_fstatat64, 2, "", scratch, AT_EMPTY_PATH); }, false},
#endif
#if defined(__NR_fstat)
    {"fstat standard input", [] { return ::syscall(__NR_fstat, 0, scratch); }, true},
    {"fstat standard output", [] { return ::syscall(__NR_fstat, 1, scratch); }, true},
    {"fstat standard error", [] { return ::syscall(__NR_fstat, 2, scratch); }, false},
#endif
#if defined(__NR_fstat64)
    {"fstat64 standard input", [] { return ::syscall(__NR_fstat64, 0, scratch); }, true},
    {"fstat64 standard output", [] { return ::syscall(__NR_fstat64, 1, scratch); }, true},
    {"fstat64 standard error", [] { return ::syscall(__NR_fstat64, 2, scratch); }, false},
#endif
#if defined(__NR_statx)
    {"statx standard input", [] { return ::syscall(__NR_statx, 0, "", AT_EMPTY_PATH, 0, scratch); },
     true},
    {"statx standard output",
     [] { return ::syscall(__NR_statx, 1, "", AT_EMPTY_PATH, 0, scratch); }, true},
    {"statx standard error", [] { return ::syscall(__NR_statx, 2, "", AT_EMPTY_PATH, 0, scratch); },
     false},
#endif
    {"terminal query on standard input", [] { return ::syscall(__NR_ioctl, 0, TCGETS, scratch); },
     true},
    {"terminal query on standard output", [] { return ::syscall(__NR_ioctl, 1, TCGETS, scratch); },
     true},
    {"terminal query on standard error", [] { return ::syscall(__NR_ioctl, 2, TCGETS, scratch); },
     false},
#if defined(TCGETS2)
    {"second terminal query on standard input",
     [] { return ::syscall(__NR_ioctl, 0, TCGETS2, scratch); }, true},
    {"second terminal query on standard output",
     [] { return ::syscall(__NR_ioctl, 1, TCGETS2, scratch); }, true},
    {"second terminal query on standard error",
     [] { return ::syscall(__NR_ioctl, 2, TCGETS2, scratch); }, false},
#endif
    {"window size of standard output", [] { return ::syscall(__NR_ioctl, 1, TIOCGWINSZ, scratch); },
     false},
    {"bytes waiting on standard input", [] { return ::syscall(__NR_ioctl, 0, FIONREAD, scratch); },
     false},
    {"pipe size of standard output", [] { return ::syscall(fcntl_call, 1, F_GETPIPE_SZ); }, true},
    {"pipe widened on standard output",
     [] { return ::syscall(fcntl_call, 1, F_SETPIPE_SZ, 65536); }, true},
    {"pipe size of standard input", [] { return ::syscall(fcntl_call, 0, F_GETPIPE_SZ); }, false},
    {"pipe widened on standard input", [] { return ::syscall(fcntl_call, 0, F_SETPIPE_SZ, 65536); },
     false},
    {"flags of standard output", [] { return ::syscall(fcntl_call, 1, F_GETFL); }, false},
#if defined(__NR__llseek)
    {"seek on standard input", [] { return ::syscall(__NR__llseek, 0, 0, 0, scratch, SEEK_CUR); },
     true},
    {"seek on standard output", [] { return ::syscall(__NR__llseek, 1, 0, 0, scratch, SEEK_CUR); },
     false},
#else
    {"seek on standard input", [] { return ::syscall(__NR_lseek, 0, 0, SEEK_CUR); }, true},
    {"seek on standard output", [] { return ::syscall(__NR_lseek, 1, 0, SEEK_CUR); }, false},
#endif
    {"getrandom", [] { return ::syscall(__NR_getrandom, scratch, 1, GRND_NONBLOCK); }, true},
    {"rt_sigprocmask",
     [] { return ::syscall(__NR_rt_sigprocmask, SIG_BLOCK, 0, scratch, signal_set_size); }, true},
    {"action of SIGABRT",
     [] { return ::syscall(__NR_rt_sigaction, SIGABRT, 0, scratch, signal_set_size); }, true},
    {"action of SIGINT",
     [] { return ::syscall(__NR_rt_sigaction, SIGINT, 0, scratch, signal_set_size); }, false},
    {"getpid", [] { return ::syscall(__NR_getpid); }, true},
    {"gettid", [] { return ::syscall(__NR_gettid); }, true},
    {"SIGABRT to a thread of its own process",
     [] { return ::syscall(__NR_tgkill, ::getpid(), INT_MAX, SIGABRT); }, true},
    {"SIGABRT to another process", [] { return ::syscall(__NR_tgkill, INT_MAX, INT_MAX, SIGABRT); },
     false},
    {"signal 0 to a thread of its own process",
     [] { return ::syscall(__NR_tgkill, ::getpid(), INT_MAX, 0); }, false},
};

int try_calls()
{
    int unexpected = 0;
    for (const CallRow& row : call_rows) {
        errno = 0;
        const bool allowed = row.make() != -1 || errno != ENOSYS;
        if (allowed != row.allowed) {
            std::printf("%s: %s\n", row.call, allowed ? "allowed" : "refused");
            ++unexpected;
        }
    }
    std::printf("%zu calls\n", std::size(call_rows));
    return unexpected == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "started") == 0) {
        std::puts("started a program");
        return 0;
    }
    if (argc != 2 || !confine_to_streams()) {
        std::puts("not confined");
        return 1;
    }

    if (std::strcmp(argv[1], "calls") == 0)
        return try_calls();
    if (std::strcmp(argv[1], "abort") == 0) {
        std::puts("confined");
        std::fflush(stdout);
        std::abort();
    }

    const int file = ::open(argv[0], O_RDONLY | O_CLOEXEC);
    report("open a file", file >= 0);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    report("create a socket", socket >= 0);
    void* const code =
        ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("map executable memory", code != MAP_FAILED);
    report("write to standard error", ::write(STDERR_FILENO, "!\n", 2) == 2);
    char started[] = "started";
    char* const args[] = {argv[0], started, nullptr};
    ::execv(argv[0], args);
    report("start a program", false);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
