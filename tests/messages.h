// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The texts the programs print, byte for byte, and whole answers built from
// them the plain way, for the tests to compare with. Each is a constant of
// its own, named: texts_in_copies.py holds this file to the programs'
// sources, and the pages, README, docs and package tests to this file.
#pragma once

#include <cstdint>
#include <string>

namespace text {

inline const std::string squares_prompt = "Gib an, wie viele Quadratzahlen du berechnen möchtest: ";
inline const std::string first_prompt = "Bitte gib eine Zahl ein: ";
inline const std::string second_prompt = "Bitte gib eine weitere Zahl ein: ";
inline const std::string both_prompts = first_prompt + second_prompt;

// squares' heading, around the count, and its last line.
inline const std::string heading_start = "Hier sind ";
inline const std::string heading_end = " Quadratzahlen:\n";
inline const std::string squares_end = "\nDas war's\n";
// adder's result line, before the sum and its ".\n".
inline const std::string result_start = "Das Ergebnis ist: ";

inline const std::string no_input = "Fehler beim lesen des inputs.\n";
inline const std::string not_int = "Deine Eingabe ist keine ganze Zahl.\n";
inline const std::string not_num = "Deine Eingabe ist keine Zahl.\n";
inline const std::string out_of_range = "Deine Zahl liegt außerhalb des gültigen Bereichs.\n";
inline const std::string not_positive = "Deine eingegebene Zahl ist nicht positiv.\n";
// squares' message where the square of k would not fit into 64 bits, before
// k and its ".\n". No count that squares takes gets that far, so no test
// sees it printed; its copies are held to this one.
inline const std::string overflow_start = "\nEs gab einen integer Overflow bei Quadratzahl Nr. ";

// What --help prints, the whole of it: the usage line, what the program
// does, its options, its exit status and where its manual is.
inline const std::string squares_help =
    "Aufruf: squares [--help | --version]\n"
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
inline const std::string adder_help =
    "Aufruf: adder [--help | --version]\n"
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

// Everything a successful run of squares prints for `count`.
inline std::string squares_answer(std::uint64_t count)
{
    std::string answer = squares_prompt + heading_start + std::to_string(count) + heading_end;
    for (std::uint64_t n = 1; n <= count; ++n)
        answer += std::to_string(n * n) + ' ';
    return answer + squares_end;
}

// Everything a successful run of adder prints for the sum as %f shows it.
inline std::string adder_answer(const std::string& sum)
{
    return both_prompts + result_start + sum + ".\n";
}

} // namespace text
