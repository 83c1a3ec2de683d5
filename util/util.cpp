// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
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
    return !digits.empty() && std::ranges::all_of(digits, is_digit);
}

bool is_num(std::string_view text) noexcept
{
    const std::string_view body = unsigned_part(text);
    const auto digits = std::ranges::count_if(body, is_digit);
    const auto points = std::ranges::count(body, '.');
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
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the end is given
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
    return std::strtod(text->data(), nullptr); // NOLINT(bugprone-suspicious-stringview-data-usage)
}

std::optional<double> get_clean_num() noexcept
{
    return get_clean_num(stdin, stdout);
}
