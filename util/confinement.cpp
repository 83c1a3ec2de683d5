// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The confinement: a seccomp filter that allows the calls below and fails
// every other one with ENOSYS, so that a C library whose fallback takes
// another path still works, and a new call shows up as a failed call rather
// than a killed program. It needs the architecture's audit number, since a
// call number means nothing without it.
//
// The filter is a constant, built by the compiler: a short head, then one
// block for each line of the table, each complete in itself, then the
// refusal. The compiler also checks it (see sound() below); at run time only
// the process id is written into a copy.
//
// This file includes the kernel's terminal definitions, which name the
// second terminal query, and so must not include <termios.h>, whose
// struct termios they define again.
#include "util.h"

// The targets the table knows, each by its own call numbers, which
// <sys/syscall.h> gives: x86-64 (not x32), i386, arm64, 32-bit Arm with the
// EABI (armhf, armel), s390x, little-endian powerpc64 (ppc64el), riscv64,
// little-endian mips with the n64 ABI (mips64el, numbers from 5000) and the
// o32 ABI (mipsel, numbers from 4000), and 64-bit LoongArch (loong64), whose
// numbers are the kernel's generic table, as arm64's and riscv64's are. The
// numbers of a target's other ABIs lie in ranges of their own and match no
// line. Elsewhere the build leaves the confinement out.
//
// A sanitizer's runtime shares the process and makes calls of its own: the
// leak check at exit starts a thread, and every report goes to standard
// error. A build with one compiled in leaves the confinement out, whoever
// configured it, so that -fsanitize= works here as on any program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define ZAHLEN_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer) ||                       \
    __has_feature(undefined_behavior_sanitizer)
#define ZAHLEN_SANITIZED
#endif
#endif

#if defined(ZAHLEN_SANDBOX) && defined(__linux__) && !defined(ZAHLEN_SANITIZED)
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
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_PPC64LE
#elif defined(__riscv) && __riscv_xlen == 64
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_RISCV64
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_MIPSEL64
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_MIPSEL
#elif defined(__loongarch__) && __loongarch_grlen == 64
#define ZAHLEN_AUDIT_ARCH AUDIT_ARCH_LOONGARCH64
#endif
#endif

#if defined(ZAHLEN_AUDIT_ARCH)

#include <algorithm>
#include <array>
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
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h> // RUNNING_ON_VALGRIND: a few instructions, no library
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

// The instructions the filter is made of.

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k)
{
    return BPF_STMT(code, k);
}

constexpr sock_filter jump(std::uint16_t test, std::uint32_t k, std::uint8_t if_true,
                           std::uint8_t if_false)
{
    return BPF_JUMP(BPF_JMP | test | BPF_K, k, if_true, if_false);
}

constexpr sock_filter load(std::uint32_t offset)
{
    return statement(BPF_LD | BPF_W | BPF_ABS, offset);
}

constexpr sock_filter give(std::uint32_t verdict)
{
    return statement(BPF_RET | BPF_K, verdict);
}

constexpr std::uint32_t call_number = offsetof(seccomp_data, nr);
constexpr std::uint32_t architecture = offsetof(seccomp_data, arch);
// ENOSYS by the target's own number (89 on mips, 38 elsewhere).
constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

// Where the low 32 bits of argument `arg` lie in what the filter sees: each
// argument takes 64 bits, in the machine's byte order. Only the low 32 bits
// are checked, which is all of every argument checked here: the kernel takes
// descriptors, commands, signals and process ids as 32-bit ints, and
// PROT_EXEC is a bit of the low word.
constexpr std::uint32_t low_word(unsigned arg)
{
    constexpr std::uint32_t big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args)) + 8 * arg + big_endian;
}

// A condition on one argument: its low word compared with `value` by `test`
// (BPF_JEQ, BPF_JGT or BPF_JSET); the condition holds when the comparison
// comes out as `holds_if`.
struct Condition {
    unsigned arg;
    std::uint16_t test;
    std::uint32_t value;
    bool holds_if;
};

constexpr Condition equals(unsigned arg, std::uint32_t value)
{
    return {arg, BPF_JEQ, value, true};
}
constexpr Condition at_most(unsigned arg, std::uint32_t value)
{
    return {arg, BPF_JGT, value, false};
}
constexpr Condition lacks(unsigned arg, std::uint32_t bits)
{
    return {arg, BPF_JSET, bits, false};
}

constexpr Condition fd_is(int fd)
{
    return equals(0, static_cast<std::uint32_t>(fd));
}
constexpr Condition fd_is_a_stream = at_most(0, 1); // standard input or output
constexpr Condition not_executable = lacks(2, PROT_EXEC);

// The jump that tests a condition: on to the next instruction when it
// holds, `skip` instructions further when it does not.
constexpr sock_filter check(const Condition& condition, std::uint8_t skip)
{
    return condition.holds_if ? jump(condition.test, condition.value, 0, skip)
                              : jump(condition.test, condition.value, skip, 0);
}

constexpr std::uint32_t number(long call)
{
    return static_cast<std::uint32_t>(call);
}

// The blocks, one for each line of the table. Each starts with the call
// number in A and compares it; another call skips the whole block. A block
// that loads an argument ends by loading the number again, where every
// failed condition lands, so that the next block finds it in A.
struct Block {
    std::size_t size;
    std::array<sock_filter, 7> code;
};

// The call, whatever its arguments.
constexpr Block allow(long call)
{
    return {2,
            {
                jump(BPF_JEQ, number(call), 0, 1),
                give(SECCOMP_RET_ALLOW),
            }};
}

// The call, when the condition holds.
constexpr Block allow_if(long call, const Condition& condition)
{
    return {5,
            {
                jump(BPF_JEQ, number(call), 0, 4),
                load(low_word(condition.arg)),
                check(condition, 1),
                give(SECCOMP_RET_ALLOW),
                load(call_number),
            }};
}

// The call, when both conditions hold.
constexpr Block allow_if(long call, const Condition& first, const Condition& second)
{
    return {7,
            {
                jump(BPF_JEQ, number(call), 0, 6),
                load(low_word(first.arg)),
                check(first, 3),
                load(low_word(second.arg)),
                check(second, 1),
                give(SECCOMP_RET_ALLOW),
                load(call_number),
            }};
}

// The architecture first, and the call number in A for the blocks.
//
// Taking a filter, the kernel runs it ahead for every call number to learn
// which calls it allows whatever their arguments, and stops at the first
// instruction it cannot run ahead. For this filter that would cost more of
// the program's start-up than it saves on the few dozen calls the program
// makes after. The first instruction, which copies A into X, where nothing
// reads it, is such a one: the kernel stops there at once.
constexpr sock_filter head[] = {
    statement(BPF_MISC | BPF_TAX, 0),
    load(architecture),
    jump(BPF_JEQ, ZAHLEN_AUDIT_ARCH, 1, 0),
    give(refuse),
    load(call_number),
#if defined(__x86_64__)
    // The x32 calls share the architecture number and carry this bit.
    jump(BPF_JGE, __X32_SYSCALL_BIT, 0, 1),
    give(refuse),
#endif
};

// What abort's signal to its own thread names first: the process id, known
// only at run time and written into the copy that is installed.
constexpr std::uint32_t own_pid_unknown = 0;

// Every call the programs make once they are confined, in the order the
// filter checks them: the output path's writes, by the thousand, first.
constexpr Block table[] = {
    // Standard output, and nothing else, is written.
    allow_if(__NR_write, fd_is(STDOUT_FILENO)),
    // Standard input, and nothing else, is read.
    allow_if(__NR_read, fd_is(STDIN_FILENO)),
    // malloc grows and shrinks its heap.
    allow(__NR_brk),
#if defined(__NR_mmap2)
    // malloc takes a large block, such as getline's buffer for a long line,
    // from mmap, never executable; on 32-bit targets by mmap2, in pages.
    // Their older mmap stays refused: the C library does not use it, and on
    // i386 it takes its arguments in memory, where the filter cannot see
    // them (mips o32 passes them in registers and on the stack, from which
    // the kernel copies them).
    allow_if(__NR_mmap2, not_executable),
#elif !defined(__s390x__)
    // The same on 64-bit targets by mmap. s390x has no mmap2, and its mmap
    // takes its arguments in memory too: it does without, taking all of its
    // memory from the heap.
    allow_if(__NR_mmap, not_executable),
#endif
    // realloc grows a large block, as getline does for a long line.
    allow(__NR_mremap),
    // free returns a large block.
    allow(__NR_munmap),
    // malloc changes the access of a heap it has mapped, never to execute.
    allow_if(__NR_mprotect, not_executable),
    // malloc of glibc 2.43 asks for huge pages for a heap that it grows by
    // a large step, on a kernel that hands them out on request (unstable's
    // on arm64); refused, the heap stays in small pages. Nothing else that
    // madvise may say is allowed.
    allow_if(__NR_madvise, equals(2, MADV_HUGEPAGE)),
#if defined(__NR_newfstatat)
    // stdio learns what its streams are to choose their buffering, and the
    // output path whether standard output is a pipe; each C library and
    // architecture asks by another of these numbers. This one asks by
    // newfstatat on the 64-bit targets but mips64el and loong64, and by
    // statx on the 32-bit targets and mips64el, whose struct stat holds its
    // times in 32 bits, and on loong64, whose kernel had no newfstatat when
    // its C library was ported; on a kernel without statx it falls back to
    // fstatat64 or newfstatat.
    allow_if(__NR_newfstatat, fd_is_a_stream),
#endif
#if defined(__NR_fstatat64)
    allow_if(__NR_fstatat64, fd_is_a_stream),
#endif
#if defined(__NR_fstat)
    allow_if(__NR_fstat, fd_is_a_stream),
#endif
#if defined(__NR_fstat64)
    allow_if(__NR_fstat64, fd_is_a_stream),
#endif
#if defined(__NR_statx)
    allow_if(__NR_statx, fd_is_a_stream),
#endif
    // isatty and tcgetattr, by stdio for its buffering and by the reader
    // for a long line from a terminal, on the two streams alone. A
    // terminal's settings are asked for by two numbers: TCGETS, with the
    // C library's own struct termios, and TCGETS2, whose struct termios2
    // adds the line speeds as numbers. Newer C libraries ask by the second,
    // older ones by the first; targets whose TCGETS already carries the
    // speeds (powerpc) have no second. Both numbers come from the target's
    // headers: powerpc and mips have numbers of their own.
    allow_if(__NR_ioctl, fd_is_a_stream, equals(1, TCGETS)),
#if defined(TCGETS2)
    allow_if(__NR_ioctl, fd_is_a_stream, equals(1, TCGETS2)),
#endif
#if defined(__NR_fcntl64)
    // The output path reads and widens the pipe on standard output, on
    // 32-bit targets by this number, elsewhere by the next.
    allow_if(__NR_fcntl64, fd_is(STDOUT_FILENO), equals(1, F_GETPIPE_SZ)),
    allow_if(__NR_fcntl64, fd_is(STDOUT_FILENO), equals(1, F_SETPIPE_SZ)),
#else
    allow_if(__NR_fcntl, fd_is(STDOUT_FILENO), equals(1, F_GETPIPE_SZ)),
    allow_if(__NR_fcntl, fd_is(STDOUT_FILENO), equals(1, F_SETPIPE_SZ)),
#endif
#if defined(__NR__llseek)
    // exit hands back what stdio has read ahead of standard input, so that
    // the next reader of a file starts after the last line taken: by this
    // number on the 32-bit targets and on powerpc64, whose 64-bit calls
    // have it too, elsewhere by the next.
    allow_if(__NR__llseek, fd_is(STDIN_FILENO)),
#else
    allow_if(__NR_lseek, fd_is(STDIN_FILENO)),
#endif
    // malloc's first call seeds the key that guards its free lists.
    allow(__NR_getrandom),
    // The end of the process.
    allow(__NR_exit_group),
    // abort, which the C library calls on a fault it detects: it unblocks
    // SIGABRT, restores its default action if a handler returns, and sends
    // it to its own thread, by the ids it asks for. The last line, so that
    // the process id has a place of its own (own_pid_at).
    allow(__NR_rt_sigprocmask),
    allow_if(__NR_rt_sigaction, equals(0, SIGABRT)),
    allow(__NR_getpid),
    allow(__NR_gettid),
    allow_if(__NR_tgkill, equals(0, own_pid_unknown), equals(2, SIGABRT)),
};

// The head, every block, and the refusal of every other call.
constexpr std::size_t filter_size()
{
    std::size_t size = std::size(head) + 1;
    for (const Block& block : table)
        size += block.size;
    return size;
}

constexpr std::array<sock_filter, filter_size()> assemble()
{
    std::array<sock_filter, filter_size()> code{};
    auto at = std::ranges::copy(head, code.begin()).out;
    for (const Block& block : table)
        at = std::copy_n(block.code.begin(), block.size, at);
    *at = give(refuse);
    return code;
}

constexpr auto filter = assemble();

// Where the process id goes: the value that the last block compares the
// first argument of tgkill with.
constexpr std::size_t own_pid_at = filter.size() - 1 - std::end(table)[-1].size + 2;
static_assert(filter[own_pid_at - 2].k == __NR_tgkill &&
              filter[own_pid_at - 1].code == (BPF_LD | BPF_W | BPF_ABS) &&
              filter[own_pid_at - 1].k == low_word(0) &&
              filter[own_pid_at].code == (BPF_JMP | BPF_JEQ | BPF_K) &&
              filter[own_pid_at].k == own_pid_unknown);

// What the accumulator holds on every way to an instruction, as far as
// sound() follows it.
struct Reach {
    bool reached;
    bool mixed;           // the ways there hold different words in A
    std::uint32_t holds;  // the offset in seccomp_data that A was loaded from
    bool architecture_is; // every way there took the architecture's match
    bool call_is;         // every way there took a call number's match
};

constexpr void arrive(Reach& at, const Reach& way)
{
    if (!at.reached) {
        at = way;
        return;
    }
    at.mixed = at.mixed || way.mixed || at.holds != way.holds;
    at.architecture_is = at.architecture_is && way.architecture_is;
    at.call_is = at.call_is && way.call_is;
}

// The filter follows each way through it and checks what the kernel does
// not: every instruction is reached, every jump lands inside the program,
// every comparison knows which word of seccomp_data it compares, no way falls
// off the end, every return is either the allow or the refusal, and every way
// to an allowing return matched the architecture and a call number. A block
// whose skip or reload is off by one, a call compared with an argument's
// value, or a return that logs, traps or kills in place of the two, fails
// here.
template <std::size_t size>
constexpr bool sound(const std::array<sock_filter, size>& code)
{
    if (size == 0 || size > BPF_MAXINSNS)
        return false;
    std::array<Reach, size> reach{};
    reach[0] = {true, false, ~0u, false, false}; // A starts at 0, loaded from nowhere
    for (std::size_t at = 0; at < size; ++at) {
        const sock_filter& instruction = code[at];
        Reach way = reach[at];
        if (!way.reached)
            return false;
        switch (instruction.code) {
        case BPF_RET | BPF_K:
            if (instruction.k != SECCOMP_RET_ALLOW && instruction.k != refuse)
                return false;
            if (instruction.k == SECCOMP_RET_ALLOW && !(way.architecture_is && way.call_is))
                return false;
            continue;
        case BPF_LD | BPF_W | BPF_ABS:
            if (instruction.k % 4 != 0 || instruction.k >= sizeof(seccomp_data))
                return false;
            way = {true, false, instruction.k, way.architecture_is, way.call_is};
            break;
        case BPF_MISC | BPF_TAX:
            break;
        case BPF_JMP | BPF_JEQ | BPF_K:
        case BPF_JMP | BPF_JGT | BPF_K:
        case BPF_JMP | BPF_JGE | BPF_K:
        case BPF_JMP | BPF_JSET | BPF_K: {
            const std::size_t if_true = at + 1 + instruction.jt;
            const std::size_t if_false = at + 1 + instruction.jf;
            if (way.mixed || if_true >= size || if_false >= size)
                return false;
            Reach matched = way;
            if (BPF_OP(instruction.code) == BPF_JEQ) {
                if (way.holds == architecture && instruction.k == ZAHLEN_AUDIT_ARCH)
                    matched.architecture_is = true;
                if (way.holds == call_number)
                    matched.call_is = true;
            }
            arrive(reach[if_true], matched);
            arrive(reach[if_false], way);
            continue;
        }
        default:
            return false;
        }
        if (at + 1 >= size)
            return false;
        arrive(reach[at + 1], way);
    }
    return true;
}

static_assert(sound(filter));

} // namespace

bool confine_to_streams() noexcept
{
    // valgrind runs the program on its own processor, in the same process:
    // the filter would refuse its own calls, its writes to standard error and
    // its executable translations among them. Whoever runs valgrind can run
    // anything anyway, so the program runs unconfined there.
    if (RUNNING_ON_VALGRIND)
        return false;
    std::array<sock_filter, filter.size()> code = filter;
    code[own_pid_at].k = static_cast<std::uint32_t>(::getpid());
    sock_fprog program = {static_cast<unsigned short>(code.size()), code.data()};
    // Without no_new_privs the kernel takes a filter only from a privileged
    // process; with it, no program started later could gain privileges.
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
