// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The readers' conversions against references of their own: the integer
// reader against a 128-bit conversion, with the range message when it is
// due; the number reader against std::from_chars, a second correctly
// rounded conversion of the same text.
#include "util.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// The value of a checked integer text, saturated far beyond 64 bits.
__int128 wide_value(std::string_view text)
{
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-')
        text.remove_prefix(1);
    __int128 value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > (__int128{1} << 80))
            value = __int128{1} << 80;
    }
    return negative ? -value : value;
}

// One reader call on the line `text`: the value, and what it printed.
template <typename Reader>
auto read_line(Reader reader, const std::string& text, std::string& printed)
{
    std::string line = text + "\n";
    std::FILE* in = fmemopen(line.data(), line.size(), "r");
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    if (!in || !out)
        std::abort();
    const auto value = reader(in, out);
    std::fclose(in);
    std::fclose(out);
    printed.assign(bytes, size);
    std::free(bytes);
    return value;
}

// Equal to the bit, so that -0 and 0 differ.
bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One line: the readers stop at the first line feed anyway.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\n'));

    if (is_int(text)) {
        std::string printed;
        const auto value = read_line(
            [](std::FILE* in, std::FILE* out) { return get_clean_int(in, out); }, text, printed);
        const __int128 want = wide_value(text);
        const bool in_range = want >= std::numeric_limits<std::int32_t>::min() &&
                              want <= std::numeric_limits<std::int32_t>::max();
        if (in_range != (value != INPUT_ERROR))
            std::abort();
        if (in_range ? (*value != want || !printed.empty())
                     : printed != "Deine Zahl liegt außerhalb des gültigen Bereichs.\n")
            std::abort();
    }

    if (is_num(text)) {
        std::string printed;
        const auto value = read_line(
            [](std::FILE* in, std::FILE* out) { return get_clean_num(in, out); }, text, printed);
        // A checked text is always a number, and the reader says nothing.
        if (value == INPUT_ERROR || std::isnan(*value) || !printed.empty())
            std::abort();
        std::string_view digits = text;
        if (digits.front() == '+')
            digits.remove_prefix(1);
        double want = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), want);
        if (end != digits.data() + digits.size())
            std::abort();
        if (error == std::errc::result_out_of_range) {
            // Beyond the range: infinite; below it: zero or a subnormal.
            if (!std::isinf(*value) && std::abs(*value) >= std::numeric_limits<double>::min())
                std::abort();
        } else if (!same_bits(*value, want)) {
            std::abort();
        }
    }
    return 0;
}
