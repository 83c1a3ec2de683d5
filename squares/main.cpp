// squares: asks how many square numbers to compute and prints them on one line.
#include "print_squares.h"
#include "util.h"

#include <cstdint>
#include <iostream>

int main()
{
    // The streams buffer for themselves instead of going through C stdio:
    // a long line is read in blocks, not byte by byte.
    std::ios::sync_with_stdio(false);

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
    if (const auto overflow = print_squares(std::cout, 1, limit)) {
        std::cout << "\nEs gab einen integer Overflow bei Quadratzahl Nr. " << *overflow << ".\n";
        return -1;
    }
    if (!std::cout)
        return -1;

    std::cout << "\nDas war's\n" << std::flush;
    return std::cout ? 0 : -1;
}
