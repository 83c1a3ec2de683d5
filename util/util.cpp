#include "util.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <termios.h>

namespace {

bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The text after one leading sign, if it has one.
std::string_view unsigned_part(std::string_view text) noexcept
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return text;
}

// The buffer that getline obtains and grows to hold one whole line. It
// belongs to one reader call and is released when that call returns, on
// every path.
class LineBuffer {
public:
    LineBuffer() = default;
    ~LineBuffer() { std::free(data_); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Reads one whole line, with its line feed if it has one: all of its
    // bytes, zero bytes included. Empty when the input has ended before a
    // byte was read, on a read error, and when the line does not fit into
    // memory.
    std::optional<std::span<char>> read(std::FILE* in) noexcept
    {
        const ssize_t length = ::getline(&data_, &capacity_, in);
        if (length < 0)
            return std::nullopt;
        return std::span<char>(data_, static_cast<std::size_t>(length));
    }

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// A terminal in canonical mode gathers a line before the reader sees any of
// it, and Linux's line discipline keeps 4096 bytes of it: 4095, then the line
// feed. What is typed beyond that is dropped, and the line arrives cut short
// with its line feed all the same, so a line that long may not be what was
// typed. (The C library's MAX_CANON says 255, which is not what the kernel
// holds to.)
constexpr std::size_t terminal_line_limit = 4095;

// True when `line`, read from `in`, may have lost bytes on the way: it has
// reached the limit above, and `in` is a terminal in canonical mode. Only a
// line that long costs the question.
bool cut_by_terminal(std::FILE* in, std::span<const char> line) noexcept
{
    const bool has_line_feed = !line.empty() && line.back() == '\n';
    if (line.size() - (has_line_feed ? 1 : 0) < terminal_line_limit)
        return false;
    termios settings{};
    const int fd = ::fileno(in);
    return fd >= 0 && ::tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
}

// The part both readers share: one line, read into `buffer`, stripped of its
// line feed and checked as a whole. Prints the message and returns nothing
// on failure; a line that a terminal may have cut short is a failed read.
std::optional<std::string_view> read_checked_line(std::FILE* in, std::FILE* out, LineBuffer& buffer,
                                                  bool (*check)(std::string_view) noexcept,
                                                  const char* refusal) noexcept
{
    const auto line = buffer.read(in);
    if (!line || cut_by_terminal(in, *line)) {
        std::fputs("Fehler beim lesen des inputs.\n", out);
        return std::nullopt;
    }
    const std::string_view text = null_terminate(*line);
    if (!check(text)) {
        std::fputs(refusal, out);
        return std::nullopt;
    }
    return text;
}

} // namespace

std::string_view null_terminate(std::span<char> line) noexcept
{
    if (!line.empty() && line.back() == '\n') {
        line.back() = '\0';
        return {line.data(), line.size() - 1};
    }
    return {line.data(), line.size()};
}

bool is_int(std::string_view text) noexcept
{
    const std::string_view digits = unsigned_part(text);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit);
}

bool is_num(std::string_view text) noexcept
{
    const std::string_view body = unsigned_part(text);
    const auto digits = std::count_if(body.begin(), body.end(), is_digit);
    const auto points = std::count(body.begin(), body.end(), '.');
    return digits > 0 && points <= 1 && digits + points == std::ssize(body);
}

bool is_positive_int(std::int32_t value) noexcept
{
    return value > 0;
}

std::optional<int> answer_option(int argc, char* const argv[], const char* usage,
                                 const char* version) noexcept
{
    const char* answer = nullptr;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            answer = usage; // whatever else the line holds
            break;
        }
        if (std::strcmp(argv[i], "--version") == 0)
            answer = version;
    }
    if (!answer)
        return std::nullopt;
    std::fputs(answer, stdout);
    return flush_stdout() ? 0 : -1;
}

bool flush_stdout() noexcept
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

std::optional<std::int32_t> get_clean_int(std::FILE* in, std::FILE* out) noexcept
{
    LineBuffer buffer;
    auto text = read_checked_line(in, out, buffer, is_int, "Deine Eingabe ist keine ganze Zahl.\n");
    if (!text)
        return INPUT_ERROR;

    // from_chars reads base 10 and any number of leading zeros, and reports
    // a value beyond 32 bits instead of wrapping it; it takes no plus sign.
    // The text is nothing but digits after a sign, so it must stop at the
    // end. That it does is checked too: the text ends in a zero byte, where
    // from_chars would stop as well, so a wrong end would otherwise go
    // unnoticed.
    if (text->front() == '+')
        text->remove_prefix(1);
    const char* const end = text->data() + text->size();
    std::int32_t value = 0;
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc{} || stop != end) {
        std::fputs("Deine Zahl liegt außerhalb des gültigen Bereichs.\n", out);
        return INPUT_ERROR;
    }
    return value;
}

std::optional<std::int32_t> get_clean_int() noexcept
{
    return get_clean_int(stdin, stdout);
}

std::optional<double> get_clean_num(std::FILE* in, std::FILE* out) noexcept
{
    LineBuffer buffer;
    const auto text = read_checked_line(in, out, buffer, is_num, "Deine Eingabe ist keine Zahl.\n");
    if (!text)
        return INPUT_ERROR;

    // The text ends in a zero byte, null_terminate's or getline's own, and
    // the check has seen no other, so strtod sees all of it; it is nothing
    // but a sign, digits and one point, so strtod takes all of it. The
    // programs never set a locale: the point is the decimal point.
    return std::strtod(text->data(), nullptr);
}

std::optional<double> get_clean_num() noexcept
{
    return get_clean_num(stdin, stdout);
}

// The confinement: a seccomp filter that allows the calls below and fails
// every other one with ENOSYS, so that a C library whose fallback takes
// another path still works, and a new call shows up as a failed call rather
// than a killed program. It needs the architecture's audit number, since a
// call number means nothing without it.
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
    // isatty, by stdio for its buffering and by the reader for a long line
    // from a terminal.
    {__NR_ioctl, fd_is_a_stream, equals(1, TCGETS)},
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
