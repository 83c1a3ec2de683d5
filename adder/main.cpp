// adder: asks for two decimal numbers, one a line, and prints their sum.
#include "util.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

const char usage[] = "Aufruf: adder [--help | --version]\n"
                     "\n"
                     "Fragt nach zwei Dezimalzahlen, liest jede als eine Zeile von der\n"
                     "Standardeingabe und gibt ihre Summe mit sechs Nachkommastellen aus.\n"
                     "\n"
                     "      --help     diese Hilfe ausgeben und beenden\n"
                     "      --version  Namen und Version ausgeben und beenden\n"
                     "\n"
                     "Rückgabewert: 0, wenn das Ergebnis ausgegeben wurde; 255 nach einer\n"
                     "ungültigen oder fehlenden Eingabe oder wenn die Ausgabe sich nicht\n"
                     "schreiben ließ.\n"
                     "\n"
                     "Handbuch: man adder\n";

} // namespace

int main(int argc, char* argv[])
{
    if (const auto status = answer_option(argc, argv, usage, "adder " ZAHLEN_VERSION "\n"))
        return *status;

    // Each prompt must be on the screen before the program waits; one that
    // cannot be written ends the run.
    std::fputs("Bitte gib eine Zahl ein: ", stdout);
    if (!flush_stdout())
        return -1;
    const auto first = get_clean_num();
    if (first == INPUT_ERROR)
        return -1;

    std::fputs("Bitte gib eine weitere Zahl ein: ", stdout);
    if (!flush_stdout())
        return -1;
    const auto second = get_clean_num();
    if (second == INPUT_ERROR)
        return -1;

    // Two infinite answers of opposite sign have no sum. Any other sum is a
    // number: %f prints inf as inf, and keeps the sign of a negative sum
    // that rounds to zero.
    const double sum = *first + *second;
    if (std::isnan(sum)) {
        std::fputs("Deine Zahl liegt außerhalb des gültigen Bereichs.\n", stdout);
        return -1;
    }
    std::printf("Das Ergebnis ist: %f.\n", sum);
    return flush_stdout() ? 0 : -1;
}
