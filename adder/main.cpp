// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// adder: asks for two decimal numbers, one a line, and prints their sum.
#include "util.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>

#if FLT_EVAL_METHOD != 0 && defined(__i386__)
#include <fpu_control.h>
#endif

namespace {

const char usage[] = "Aufruf: adder [--help | --version]\n"
                     "\n"
                     "Fragt nach zwei Dezimalzahlen, liest jede als eine Zeile von der\n"
                     "Standardeingabe und gibt ihre Summe mit sechs Nachkommastellen aus.\n"
                     "Das Dezimaltrennzeichen ist der Punkt, wie in 3.5; ein Komma wird\n"
                     "abgewiesen.\n"
                     "\n"
                     "      --help     diese Hilfe ausgeben und beenden\n"
                     "      --version  Namen und Version ausgeben und beenden\n"
                     "\n"
                     "Rückgabewert: 0, wenn das Ergebnis ausgegeben wurde; 255 nach einer\n"
                     "ungültigen oder fehlenden Eingabe oder wenn die Ausgabe sich nicht\n"
                     "schreiben ließ.\n"
                     "\n"
                     "Handbuch: man adder\n";

// Makes the processor round a sum of two doubles once, to the nearest double.
// The x87 unit of a 32-bit x86 without SSE2 rounds to 64 mantissa bits, and
// storing the result rounds it again to 53: an exact sum just beside a point
// halfway between two doubles first lands on that point and then goes to the
// even side, which may be the wrong one. Set to double precision, it rounds
// once; the wider exponent range changes nothing for a sum, since a sum that
// overflows does so on the store, and one in the subnormal range is exact.
void round_sums_once()
{
#if FLT_EVAL_METHOD != 0 && defined(__i386__)
    fpu_control_t control = 0;
    _FPU_GETCW(control);
    control = (control & ~_FPU_EXTENDED) | _FPU_DOUBLE;
    _FPU_SETCW(control);
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    // From here on the program can only use the streams it was given, and
    // runs on where the kernel refuses the confinement.
    confine_to_streams();

    if (const auto status = answer_option(argc, argv, usage, "adder " ZAHLEN_VERSION "\n"))
        return *status;

    round_sums_once(); // before the answers are read, so no sum comes first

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
