// squares: asks how many square numbers to compute and prints them on one line.
#include "print_squares.h"
#include "util.h"

#include <cstdint>
#include <cstdio>

int main()
{
    // The prompt must be on the screen before the program waits; one that
    // cannot be written ends the run.
    std::fputs("Gib an, wie viele Quadratzahlen du berechnen möchtest: ", stdout);
    if (std::fflush(stdout) != 0)
        return -1;
    const auto count = get_clean_int();
    if (count == INPUT_ERROR)
        return -1;

    if (!is_positive_int(*count)) {
        std::fputs("Deine eingegebene Zahl ist nicht positiv.\n", stdout);
        return -1;
    }

    std::printf("Hier sind %i Quadratzahlen:\n", *count);
    const std::uint64_t limit = static_cast<std::uint32_t>(*count);
    if (const auto overflow = print_squares(stdout, 1, limit)) {
        std::printf("\nEs gab einen integer Overflow bei Quadratzahl Nr. %llu.\n",
                    static_cast<unsigned long long>(*overflow));
        return -1;
    }
    if (std::ferror(stdout))
        return -1;

    // Only a flush shows whether the last bytes arrived.
    std::fputs("\nDas war's\n", stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : -1;
}
