// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The texts the programs print, byte for byte, and whole answers built from
// them the plain way, for the tests to compare with.
#pragma once

#include <cstdint>
#include <string>

namespace text {

inline const std::string squares_prompt = "Gib an, wie viele Quadratzahlen du berechnen möchtest: ";
inline const std::string first_prompt = "Bitte gib eine Zahl ein: ";
inline const std::string second_prompt = "Bitte gib eine weitere Zahl ein: ";
inline const std::string both_prompts = first_prompt + second_prompt;

inline const std::string no_input = "Fehler beim lesen des inputs.\n";
inline const std::string not_int = "Deine Eingabe ist keine ganze Zahl.\n";
inline const std::string not_num = "Deine Eingabe ist keine Zahl.\n";
inline const std::string out_of_range = "Deine Zahl liegt außerhalb des gültigen Bereichs.\n";
inline const std::string not_positive = "Deine eingegebene Zahl ist nicht positiv.\n";

// Everything a successful run of squares prints for `count`.
inline std::string squares_answer(std::uint64_t count)
{
    std::string answer =
        squares_prompt + "Hier sind " + std::to_string(count) + " Quadratzahlen:\n";
    for (std::uint64_t n = 1; n <= count; ++n)
        answer += std::to_string(n * n) + ' ';
    return answer + "\nDas war's\n";
}

// Everything a successful run of adder prints for the sum as %f shows it.
inline std::string adder_answer(const std::string& sum)
{
    return both_prompts + "Das Ergebnis ist: " + sum + ".\n";
}

} // namespace text
