// The confinement: a seccomp filter that allows the calls below and fails
// every other one with ENOSYS, so that a C library whose fallback takes
// another path still works, and a new call shows up as a failed call rather
// than a killed program. It needs the architecture's audit number, since a
// call number means nothing without it.
//
// This file includes the kernel's terminal definitions, which name the
// second terminal query, and so must not include <termios.h>, whose
// struct termios they define again.
#include "util.h"

#if defined(ZAHLEN_SANDBOX) && defined(__linux__)
#if defined(__x86_64__) && !defined(__ILP32__)
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__) && defined(__ARM_EABI__) && !defined(__ARMEB__)
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__s390x__)
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_S390X
#endif
#endif

#if defined(ZAHLEN_AUDIT_ARCH)

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#if __has_include(<asm/termbits.h>)
#include <asm/termbits.h> // struct termios2, whose size TCGETS2 holds
#endif
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What a call's argument must be for the call to pass; only its low 32 bits
// count, which is all of every argument checked here.
enum class Test : std::uint8_t {
    none,    // no condition
    one_of,  // the argument is `value` or `other`
    at_most, // the argument is at most `value`, unsigned: standard input or output
    lacks,   // the argument has none of the bits of `value`
    own_pid, // the argument is this process's own id
};

struct Condition {
    Test test = Test::none;
    unsigned arg = 0;
    std::uint32_t value = 0, other = 0;

    bool operator==(const Condition&) const = default;
};

struct AllowedCall {
    constexpr AllowedCall(long call, Condition if_first = {}, Condition if_second = {})
        : nr(call), first(if_first), second(if_second)
    {
    }
    long nr;
    Condition first, second; // both must hold
};

constexpr Condition equals(unsigned arg, std::uint32_t value)
{
    return {Test::one_of, arg, value, value};
}
constexpr Condition fd_is(int fd)
{
    return equals(0, static_cast<std::uint32_t>(fd));
}
constexpr Condition fd_is_a_stream = {Test::at_most, 0, 1};
constexpr Condition not_executable = {Test::lacks, 2, PROT_EXEC};
// A terminal's settings are asked for by two numbers: TCGETS, with the
// C library's own struct termios, and TCGETS2, whose struct termios2 adds
// the line speeds as numbers. Newer C libraries ask by the second, older
// ones by the first; targets whose TCGETS already carries the speeds
// (powerpc) have no second.
#if defined(TCGETS2)
constexpr Condition is_terminal_query = {Test::one_of, 1, TCGETS, TCGETS2};
#else
constexpr Condition is_terminal_query = equals(1, TCGETS);
#endif

// Every call the programs make once they are confined, in the order the
// filter checks them: the output path's writes, by the thousand, first.
constexpr AllowedCall allowed_calls[] = {
    // Standard output, and nothing else, is written.
    {__NR_write, fd_is(STDOUT_FILENO)},
    // Standard input, and nothing else, is read.
    {__NR_read, fd_is(STDIN_FILENO)},
    // malloc grows and shrinks its heap.
    {__NR_brk},
#if defined(__NR_mmap) && !defined(__i386__) && !defined(__s390x__)
    // malloc takes a large block, such as getline's buffer for a long line,
    // from mmap, never executable. On i386 and s390x this number takes its
    // arguments in memory, where the filter cannot see them: i386 has mmap2,
    // and s390x does without, taking all of its memory from the heap.
    {__NR_mmap, not_executable},
#endif
#if defined(__NR_mmap2)
    // The same on 32-bit targets, by pages.
    {__NR_mmap2, not_executable},
#endif
    // realloc grows a large block, as getline does for a long line.
    {__NR_mremap},
    // free returns a large block.
    {__NR_munmap},
    // malloc changes the access of a heap it has mapped, never to execute.
    {__NR_mprotect, not_executable},
#if defined(__NR_newfstatat)
    // stdio learns what its streams are to choose their buffering, and the
    // output path whether standard output is a pipe; each C library and
    // architecture asks by another of these numbers.
    {__NR_newfstatat, fd_is_a_stream},
#endif
#if defined(__NR_fstatat64)
    {__NR_fstatat64, fd_is_a_stream},
#endif
#if defined(__NR_fstat)
    {__NR_fstat, fd_is_a_stream},
#endif
#if defined(__NR_fstat64)
    {__NR_fstat64, fd_is_a_stream},
#endif
#if defined(__NR_statx)
    {__NR_statx, fd_is_a_stream},
#endif
    // isatty and tcgetattr, by stdio for its buffering and by the reader
    // for a long line from a terminal, on the two streams alone.
    {__NR_ioctl, fd_is_a_stream, is_terminal_query},
#if defined(__NR_fcntl64)
    // The output path reads and widens the pipe on standard output, on
    // 32-bit targets by this number, elsewhere by the next.
    {__NR_fcntl64, fd_is(STDOUT_FILENO), {Test::one_of, 1, F_GETPIPE_SZ, F_SETPIPE_SZ}},
#else
    {__NR_fcntl, fd_is(STDOUT_FILENO), {Test::one_of, 1, F_GETPIPE_SZ, F_SETPIPE_SZ}},
#endif
#if defined(__NR__llseek)
    // exit hands back what stdio has read ahead of standard input, so that
    // the next reader of a file starts after the last line taken; 32-bit
    // targets by this number, the others by the next.
    {__NR__llseek, fd_is(STDIN_FILENO)},
#else
    {__NR_lseek, fd_is(STDIN_FILENO)},
#endif
    // malloc's first call seeds the key that guards its free lists.
    {__NR_getrandom},
    // The end of the process.
    {__NR_exit_group},
    // abort, which the C library calls on a fault it detects: it unblocks
    // SIGABRT, restores its default action if a handler returns, and sends
    // it to its own thread, by the ids it asks for.
    {__NR_rt_sigprocmask},
    {__NR_rt_sigaction, equals(0, SIGABRT)},
    {__NR_getpid},
    {__NR_gettid},
    {__NR_tgkill, {Test::own_pid, 0}, equals(2, SIGABRT)},
};

// Where the low 32 bits of argument `arg` lie in what the filter sees: each
// argument takes 64 bits, in the machine's byte order.
constexpr std::uint32_t low_word(unsigned arg)
{
    constexpr std::uint32_t big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args)) + 8 * arg + big_endian;
}

constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// The filter: the architecture first, then the call number against each
// line of the table in turn. A match jumps to the checks of the line's
// conditions, which lines with the same conditions share, and those end in
// one of the two returns at the end, allow or refuse. Jumps go forward only,
// by at most 255 instructions, which a program shorter than that keeps.
class Filter {
public:
    static constexpr std::size_t capacity = 16 + std::size(allowed_calls) * 6;
    static_assert(capacity <= 256);

    explicit Filter(std::uint32_t pid) noexcept
    {
        // Taking a filter, the kernel runs it ahead for every call number
        // to learn which calls it allows whatever their arguments, and stops
        // at the first instruction it cannot run ahead. For this filter that
        // would cost more of the program's start-up than it saves on the few
        // dozen calls the program makes after. This instruction, which copies
        // A into X, where nothing reads it, is such a one: the kernel stops
        // there at once.
        put(BPF_STMT(BPF_MISC | BPF_TAX, 0));
        load(offsetof(seccomp_data, arch));
        jump(BPF_JEQ, ZAHLEN_AUDIT_ARCH, 1, 0);
        put(BPF_STMT(BPF_RET | BPF_K, refuse));
        load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
        // The x32 calls share the architecture number and carry this bit.
        jump(BPF_JGE, __X32_SYSCALL_BIT, 0, 1);
        put(BPF_STMT(BPF_RET | BPF_K, refuse));
#endif

        // Where each line's checks begin, counted from the first of them;
        // lines without conditions go straight to the allowing return.
        std::size_t checks_at[std::size(allowed_calls)] = {};
        std::size_t checks_size = 0;
        for (std::size_t i = 0; i < std::size(allowed_calls); ++i) {
            const AllowedCall& call = allowed_calls[i];
            checks_at[i] = checks_size;
            if (call.first.test == Test::none)
                continue;
            const std::size_t same = first_with_conditions_of(i);
            if (same < i)
                checks_at[i] = checks_at[same];
            else
                checks_size += size(call.first) + size(call.second);
        }
        const std::size_t checks = size_ + std::size(allowed_calls) + 1;
        allow_at_ = checks + checks_size;
        refuse_at_ = allow_at_ + 1;

        for (std::size_t i = 0; i < std::size(allowed_calls); ++i) {
            const AllowedCall& call = allowed_calls[i];
            const std::size_t to =
                call.first.test == Test::none ? allow_at_ : checks + checks_at[i];
            jump(BPF_JEQ, static_cast<std::uint32_t>(call.nr), offset(to), 0);
        }
        put(BPF_STMT(BPF_RET | BPF_K, refuse));
        for (std::size_t i = 0; i < std::size(allowed_calls); ++i) {
            const AllowedCall& call = allowed_calls[i];
            if (call.first.test == Test::none || first_with_conditions_of(i) < i)
                continue;
            check(call.first, call.second.test == Test::none, pid);
            if (call.second.test != Test::none)
                check(call.second, true, pid);
        }
        put(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        put(BPF_STMT(BPF_RET | BPF_K, refuse));
    }

    sock_fprog program() noexcept
    {
        return {static_cast<unsigned short>(size_), code_};
    }

private:
    void put(sock_filter instruction) noexcept
    {
        code_[size_++] = instruction;
    }
    void load(std::size_t offset) noexcept
    {
        put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset)));
    }
    void jump(std::uint16_t test, std::uint32_t value, std::uint8_t if_true,
              std::uint8_t if_false) noexcept
    {
        put(BPF_JUMP(BPF_JMP | test | BPF_K, value, if_true, if_false));
    }
    // The distance from the instruction after the next one put to `to`.
    std::uint8_t offset(std::size_t to) const noexcept
    {
        return static_cast<std::uint8_t>(to - size_ - 1);
    }

    static std::size_t size(const Condition& condition) noexcept
    {
        if (condition.test == Test::none)
            return 0;
        return condition.test == Test::one_of && condition.value != condition.other ? 3 : 2;
    }

    // The first line of the table with the same conditions as line `i`.
    static std::size_t first_with_conditions_of(std::size_t i) noexcept
    {
        const AllowedCall& call = allowed_calls[i];
        std::size_t same = 0;
        while (allowed_calls[same].first != call.first || allowed_calls[same].second != call.second)
            ++same;
        return same;
    }

    // One condition: on failure to the refusing return, on success to the
    // next condition or, after the last, to the allowing one.
    void check(const Condition& condition, bool last, std::uint32_t pid) noexcept
    {
        load(low_word(condition.arg));
        const auto pass = [&](std::size_t ahead) {
            return last ? offset(allow_at_) : static_cast<std::uint8_t>(ahead);
        };
        switch (condition.test) {
        case Test::one_of:
            if (condition.value != condition.other)
                jump(BPF_JEQ, condition.value, pass(1), 0);
            jump(BPF_JEQ, condition.other, pass(0), offset(refuse_at_));
            break;
        case Test::own_pid:
            jump(BPF_JEQ, pid, pass(0), offset(refuse_at_));
            break;
        case Test::at_most:
            jump(BPF_JGT, condition.value, offset(refuse_at_), pass(0));
            break;
        case Test::lacks:
            jump(BPF_JSET, condition.value, offset(refuse_at_), pass(0));
            break;
        case Test::none:
            break;
        }
    }

    sock_filter code_[capacity] = {};
    std::size_t size_ = 0;
    std::size_t allow_at_ = 0, refuse_at_ = 0;
};

} // namespace

bool confine_to_streams() noexcept
{
    // Without no_new_privs the kernel takes a filter only from a privileged
    // process; with it, no program started later could gain privileges.
    Filter filter(static_cast<std::uint32_t>(::getpid()));
    sock_fprog program = filter.program();
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool confinement_built() noexcept
{
    return true;
}

#else

bool confine_to_streams() noexcept
{
    return false;
}

bool confinement_built() noexcept
{
    return false;
}

#endif
