// squares: asks how many square numbers to compute and prints them on one line.
#include "util.h"

#include <cstdint>
#include <iostream>

int main()
{
    std::cout << "Gib an, wie viele Quadratzahlen du berechnen möchtest: " << std::flush;
    const auto count = get_clean_int();
    if (count == INPUT_ERROR)
        return -1;

    if (!is_positive_int(*count)) {
        std::cout << "Deine eingegebene Zahl ist nicht positiv.\n";
        return -1;
    }

    std::cout << "Hier sind " << *count << " Quadratzahlen:\n";
    const std::uint64_t limit = *count;
    for (std::uint64_t n = 1; n <= limit; ++n) {
        if (will_square_overflow(n)) {
            std::cout << "\nEs gab einen integer Overflow bei Quadratzahl Nr. " << n << ".\n";
            return -1;
        }
        // n never exceeds the count, so it fits into 32 bits.
        std::cout << square(static_cast<std::int32_t>(n)) << ' ';
        if (!std::cout)
            return -1;
    }

    std::cout << "\nDas war's\n" << std::flush;
    return std::cout ? 0 : -1;
}
