// adder: asks for two decimal numbers, one a line, and prints their sum.
#include "util.h"

#include <cstdio>

int main()
{
    // Each prompt must be on the screen before the program waits; one that
    // cannot be written ends the run.
    std::fputs("Bitte gib eine Zahl ein: ", stdout);
    if (std::fflush(stdout) != 0)
        return -1;
    const auto first = get_clean_num();
    if (first == INPUT_ERROR)
        return -1;

    std::fputs("Bitte gib eine weitere Zahl ein: ", stdout);
    if (std::fflush(stdout) != 0)
        return -1;
    const auto second = get_clean_num();
    if (second == INPUT_ERROR)
        return -1;

    // %f prints inf as inf, and keeps the sign of a negative sum that rounds
    // to zero. Only a flush shows whether the line arrived.
    std::printf("Das Ergebnis ist: %f.\n", *first + *second);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : -1;
}
