// adder: asks for two decimal numbers, one a line, and prints their sum.
#include "util.h"

#include <iomanip>
#include <iostream>

int main()
{
    // The streams buffer for themselves instead of going through C stdio:
    // a long line is read in blocks, not byte by byte.
    std::ios::sync_with_stdio(false);

    std::cout << "Bitte gib eine Zahl ein: " << std::flush;
    const auto first = get_clean_num();
    if (first == INPUT_ERROR)
        return -1;

    std::cout << "Bitte gib eine weitere Zahl ein: " << std::flush;
    const auto second = get_clean_num();
    if (second == INPUT_ERROR)
        return -1;

    // Fixed-point with six decimals, as printf's %f: inf stays inf, and a
    // negative sum that rounds to zero keeps its sign.
    std::cout << "Das Ergebnis ist: " << std::fixed << std::setprecision(6) << *first + *second
              << ".\n"
              << std::flush;
    return std::cout ? 0 : -1;
}
