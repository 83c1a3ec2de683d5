#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Every test that the guests' test sets name is a test of the build:

    python3 tests/kernel/sets_test.py TEST_BINARY...

GoogleTest's filter matches nothing, silently, for a name that no binary
has, so a test renamed or removed would drop out of every cell of its set.
A guest finds that only after a package build and a boot; this finds it in
the suite of every native build, from each binary's own list of its tests."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_under_kernel import TEST_SETS  # noqa: E402

BINARIES = []


def listed(binary):
    """The binary's tests as SUITE.NAME, from --gtest_list_tests."""
    names, suite = set(), None
    output = subprocess.run([binary, "--gtest_list_tests"], check=True, text=True,
                            capture_output=True).stdout
    for line in output.splitlines():
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite:
            names.add(suite + line.split("#")[0].strip())
    return names


class Sets(unittest.TestCase):
    def test_every_name_of_a_set_is_a_test(self):
        tests = set().union(*(listed(binary) for binary in BINARIES))
        self.assertIn("Squares.AMillionSquaresAreTheBytesThatX86Prints", tests)
        for name, (gtest_filter, named) in TEST_SETS.items():
            # A name that a filter leaves out ("-A.B") must be a test too,
            # or the filter leaves out nothing.
            excluded = [] if not gtest_filter or not gtest_filter.startswith("-") else \
                gtest_filter[1:].split(":")
            for test in list(named) + excluded:
                with self.subTest(set=name, test=test):
                    self.assertIn(test, tests)


if __name__ == "__main__":
    BINARIES = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
