// is_int and is_num against the same grammar written as regular expressions,
// on arbitrary bytes, zero bytes included.
#include "util.h"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::regex integer("[+-]?[0-9]+");
    static const std::regex number("[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)");
    if (size > 4096) // the regex engine recurses per byte
        return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (is_int(text) != std::regex_match(text, integer))
        std::abort();
    if (is_num(text) != std::regex_match(text, number))
        std::abort();
    return 0;
}
