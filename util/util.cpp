#include "util.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>

namespace {

bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), is_digit);
}

// The text after one leading sign, if it has one.
std::string_view unsigned_part(std::string_view text) noexcept
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    return text;
}

// Reads one whole line, with its line feed if it has one. False when the
// input has ended before a byte was read, on a read error, and when the line
// does not fit into memory.
bool read_line(std::istream& in, std::string& line) noexcept
{
    try {
        if (!std::getline(in, line))
            return false;
        // getline consumed the line feed without storing it; it reached the
        // end of the input instead exactly when the last line had none.
        if (!in.eof())
            line += '\n';
        return true;
    } catch (...) {
        return false;
    }
}

// The part both readers share: one line, read, stripped of its line feed and
// checked as a whole. Prints the message and returns nothing on failure.
std::optional<std::string> read_checked_line(std::istream& in, std::ostream& out,
                                             bool (*check)(std::string_view) noexcept,
                                             const char* refusal) noexcept
{
    std::string line;
    if (!read_line(in, line)) {
        out << "Fehler beim lesen des inputs.\n";
        return std::nullopt;
    }
    null_terminate(line);
    if (!check(line)) {
        out << refusal;
        return std::nullopt;
    }
    return line;
}

} // namespace

void null_terminate(std::string& line) noexcept
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
}

bool is_int(std::string_view text) noexcept
{
    const std::string_view digits = unsigned_part(text);
    return !digits.empty() && all_digits(digits);
}

bool is_num(std::string_view text) noexcept
{
    const std::string_view body = unsigned_part(text);
    const std::size_t point = body.find('.');
    const std::string_view whole = body.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
    // A second point lands in the fraction and fails there.
    return whole.size() + fraction.size() > 0 && all_digits(whole) && all_digits(fraction);
}

bool is_positive_int(std::int32_t value) noexcept
{
    return value > 0;
}

std::optional<std::int32_t> get_clean_int(std::istream& in, std::ostream& out) noexcept
{
    const auto line = read_checked_line(in, out, is_int, "Deine Eingabe ist keine ganze Zahl.\n");
    if (!line)
        return INPUT_ERROR;

    // from_chars reads base 10 and any number of leading zeros, and reports
    // a value beyond 32 bits instead of wrapping it; it takes no plus sign.
    std::string_view text = *line;
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int32_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) {
        out << "Deine Zahl liegt außerhalb des gültigen Bereichs.\n";
        return INPUT_ERROR;
    }
    return value;
}

std::optional<std::int32_t> get_clean_int() noexcept
{
    return get_clean_int(std::cin, std::cout);
}

std::optional<double> get_clean_num(std::istream& in, std::ostream& out) noexcept
{
    const auto line = read_checked_line(in, out, is_num, "Deine Eingabe ist keine Zahl.\n");
    if (!line)
        return INPUT_ERROR;

    // The checked text holds no zero byte, so strtod sees all of it, and it
    // is nothing but digits and one point, so strtod takes all of it. The
    // programs never set a locale: the point is the decimal point.
    return std::strtod(line->c_str(), nullptr);
}

std::optional<double> get_clean_num() noexcept
{
    return get_clean_num(std::cin, std::cout);
}
