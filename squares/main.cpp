// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// squares: asks how many square numbers to compute and prints them on one line.
#include "print_squares.h"
#include "util.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

const char usage[] = "Aufruf: squares [--help | --version]\n"
                     "\n"
                     "Fragt, wie viele Quadratzahlen berechnet werden sollen, liest eine ganze\n"
                     "Zahl von 1 bis 2147483647 als eine Zeile von der Standardeingabe und gibt\n"
                     "die Quadrate von 1 bis zu dieser Zahl in einer Zeile aus.\n"
                     "\n"
                     "      --help     diese Hilfe ausgeben und beenden\n"
                     "      --version  Namen und Version ausgeben und beenden\n"
                     "\n"
                     "Rückgabewert: 0, wenn alles ausgegeben wurde; 255 nach einer ungültigen\n"
                     "oder fehlenden Eingabe oder wenn die Ausgabe sich nicht schreiben ließ.\n"
                     "\n"
                     "Handbuch: man squares\n";

} // namespace

int main(int argc, char* argv[])
{
    // From here on the program can only use the streams it was given, and
    // runs on where the kernel refuses the confinement.
    confine_to_streams();

    if (const auto status = answer_option(argc, argv, usage, "squares " ZAHLEN_VERSION "\n"))
        return *status;

    // The prompt must be on the screen before the program waits; one that
    // cannot be written ends the run.
    std::fputs("Gib an, wie viele Quadratzahlen du berechnen möchtest: ", stdout);
    if (!flush_stdout())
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
    static SquaresBlock block; // touched only as far as the squares reach
    if (const auto overflow = print_squares(stdout, block, 1, limit)) {
        std::printf("\nEs gab einen integer Overflow bei Quadratzahl Nr. %llu.\n",
                    static_cast<unsigned long long>(*overflow));
        return -1;
    }
    if (std::ferror(stdout))
        return -1;

    std::fputs("\nDas war's\n", stdout);
    return flush_stdout() ? 0 : -1;
}
