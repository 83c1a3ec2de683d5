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
