#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Prints each test that the last run of ctest skipped, with its reason.

ctest lists the skipped tests by name at the end of a run, and keeps why
only in its log. It runs this after every run of the tests (CTestCustom.cmake,
which tests/CMakeLists.txt writes), with the folder of that log:

    skip_reasons.py BUILD/Testing/Temporary

A run that skipped nothing prints nothing, and so does a run that only
lists the tests (ctest -N, --show-only), whose log holds none.
"""

import glob
import os
import re
import sys

# ctest's log of a run, under its own name or the one it is written under.
LOG = re.compile(r"LastTest(_[^.]*)?\.log(\.tmp[0-9A-Za-z]*)?")
TEMPORARY = re.compile(r"\.tmp[0-9A-Za-z]*$")
# Where a test's block in the log starts: "71/88 Test: Suite.Name  # GetParam() = sse2".
BLOCK = re.compile(r"^(\d+)/\d+ Test: (.*)$", re.MULTILINE)
OUTPUT_START = "Output:\n" + "-" * 58 + "\n"
OUTPUT_END = "<end of output>\n"
# What ctest writes after the output of a test that a skip expression
# caught, as every skip of the suite is (GoogleTest's, and "skipped: " of
# the Python tests).
SKIPPED = "Skip regular expression found in output."


def reason(output):
    """The reason a skipped test gave: GoogleTest's message, from its
    "file:line: Skipped" to "[  SKIPPED ]", or a Python test's line after
    "skipped: "."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for after in lines[i + 1:]:
                if after.startswith("[  SKIPPED ]"):
                    break
                message.append(after)
            return "\n".join(message).strip() or "(the test gave no reason)"
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    return "(the test gave no reason)"


def skipped_tests(log):
    """(number, name, reason) for each test the log shows skipped, in the
    order in which the tests ended."""
    starts = list(BLOCK.finditer(log))
    for start, end in zip(starts, starts[1:] + [None]):
        block = log[start.end():end.start() if end else len(log)]
        begin = block.find(OUTPUT_START)
        finish = block.rfind(OUTPUT_END)
        if begin < 0 or finish < begin or SKIPPED not in block[finish:]:
            continue
        # The name as -R takes it, without the comment GoogleTest's
        # parameters add.
        name = re.sub(r"\s+#.*$", "", start.group(2)).strip()
        yield int(start.group(1)), name, reason(block[begin + len(OUTPUT_START):finish])


def main(folder):
    # A plain run writes LastTest.log, ctest -T Test LastTest_<time>.log,
    # each under that name with .tmp after it (and a random suffix from
    # CMake 4 on) until ctest ends, which is after this has run: the run's
    # own log is the newest. ctest flushes each test's part of it as the
    # test ends.
    logs = [log for log in glob.glob(os.path.join(folder, "LastTest*"))
            if LOG.fullmatch(os.path.basename(log))]
    if not logs:
        return
    newest = max(logs, key=os.path.getmtime)
    try:
        with open(newest, encoding="utf-8", errors="replace") as file:
            log = file.read()
    except OSError:
        return
    # By number, as ctest lists them.
    rows = sorted(skipped_tests(log))
    if not rows:
        return
    print(f"\nWhy they were skipped ({TEMPORARY.sub('', newest)} holds all of their output):")
    for number, name, why in rows:
        first, *rest = why.splitlines()
        print(f"\t{number:3} - {name}: {first}")
        for line in rest:
            print(f"\t        {line}")


if __name__ == "__main__":
    main(sys.argv[1])
