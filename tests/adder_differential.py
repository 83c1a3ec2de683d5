#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Runs adder on random well-formed answers and compares each result line
with one computed here: Python's own correctly rounded conversion and its
own fixed-point formatting, which share no code with the program."""
import os
import random
import shlex
import subprocess
import sys

PROMPTS = "Bitte gib eine Zahl ein: Bitte gib eine weitere Zahl ein: "


def answer(rng):
    sign = rng.choice(["", "+", "-"])
    whole = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 25)))
    if rng.random() < 0.3:
        return sign + (whole or "0")
    fraction = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 25)))
    if not whole and not fraction:
        fraction = "0"
    return sign + whole + "." + fraction


def expected(a, b):
    return PROMPTS + "Das Ergebnis ist: %f.\n" % (float(a) + float(b))


def main():
    # A cross build's programs run under its emulator.
    adder = shlex.split(os.environ.get("ZAHLEN_EMULATOR", "")) + [sys.argv[1]]
    rng = random.Random(20261220)
    cases = [answer(rng) for _ in range(600)]
    pairs = list(zip(cases[0::2], cases[1::2]))
    # Cases where rounding is easy to get wrong: ties at the sixth decimal,
    # halfway cases of the conversion, and the ends of the double range.
    pairs += [("0.0078125", "0"), ("0.0000005", "0"), ("0.0000025", "0"),
              ("9007199254740993", "0"), ("0.1", "0.7"),
              ("1" + "0" * 308, "0"), ("0." + "0" * 320 + "5", "0")]
    failures = 0
    for a, b in pairs:
        run = subprocess.run(adder, input=(a + "\n" + b + "\n").encode(),
                             capture_output=True, check=False)
        want = expected(a, b)
        got = run.stdout.decode()
        if got != want or run.returncode != 0 or run.stderr:
            failures += 1
            print(f"answers {a!r} and {b!r}: got {got!r} (status {run.returncode}), "
                  f"want {want!r}")
    print(f"{len(pairs) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
