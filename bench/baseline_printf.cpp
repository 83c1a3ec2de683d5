// Baseline output path: one printf("%llu ") per square, the obvious way.
#include "print_squares.h"
#include "util.h"

#include <cstdio>
#include <ostream>

std::optional<std::uint64_t> print_squares(std::ostream& out, std::uint64_t first,
                                           std::uint64_t last, Formatter)
{
    out.flush();
    for (std::uint64_t k = first; k <= last; ++k) {
        if (will_square_overflow(k))
            return k;
        if (std::printf("%llu ", static_cast<unsigned long long>(
                                     square(static_cast<std::int32_t>(k)))) < 0) {
            out.setstate(std::ios::badbit);
            return std::nullopt;
        }
    }
    if (std::fflush(stdout) != 0)
        out.setstate(std::ios::badbit);
    return std::nullopt;
}
