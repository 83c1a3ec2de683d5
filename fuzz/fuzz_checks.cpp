// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// is_int and is_num against the same grammar written another way, as a
// state machine, on arbitrary bytes, zero bytes included.
#include "util.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The states of reading a number from its first byte on.
enum State : std::uint8_t {
    start,       // nothing read
    sign,        // one sign
    whole,       // digits, perhaps after a sign: an integer
    point,       // a point with no digit yet
    whole_point, // digits, then a point
    fraction,    // a point, then digits, with or without digits before it
    refused,     // nothing that follows can make it a number
};

enum Class : std::uint8_t { digit, plus_or_minus, dot, other };

Class class_of(unsigned char byte)
{
    if (byte >= '0' && byte <= '9')
        return digit;
    if (byte == '+' || byte == '-')
        return plus_or_minus;
    return byte == '.' ? dot : other;
}

// Where each state goes on each class of byte.
constexpr State next[7][4] = {
    //              digit     sign     dot          other
    /* start */ {whole, sign, point, refused},
    /* sign */ {whole, refused, point, refused},
    /* whole */ {whole, refused, whole_point, refused},
    /* point */ {fraction, refused, refused, refused},
    /* whole_point */ {fraction, refused, refused, refused},
    /* fraction */ {fraction, refused, refused, refused},
    /* refused */ {refused, refused, refused, refused},
};

State run(std::string_view text)
{
    State state = start;
    for (const char byte : text)
        state = next[state][class_of(static_cast<unsigned char>(byte))];
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const State end = run(text);
    if (is_int(text) != (end == whole))
        std::abort();
    if (is_num(text) != (end == whole || end == whole_point || end == fraction))
        std::abort();
    return 0;
}
