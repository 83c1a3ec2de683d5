#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""What CI's check of the skips (.ci/skips) lets pass: a run whose every
skip gave a reason that .ci/skip-reasons lists, whole, for the build; not a
skip for any other reason, nor a part of a listed one, nor a reason listed
for another build, nor a report that is missing, empty or holds no test."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

TOP = pathlib.Path(__file__).resolve().parent.parent
PIPE = ("a pipe of 2 MiB is above /proc/sys/fs/pipe-max-size (1048576) and this process "
        "lacks CAP_SYS_RESOURCE")
CHECKER = "too slow under a checker"  # listed for sanitize and valgrind alone


def case(name, skipped=None):
    """A test case as ctest's JUnit report gives it, skipped with the
    reason `skipped` where one is given."""
    if skipped is None:
        return f'<testcase name="{name}" status="run"><system-out>ok</system-out></testcase>'
    return (f'<testcase name="{name}" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>'
            f"<system-out>[ RUN      ] {name}\nx.cpp:1: Skipped\n{skipped}\n"
            f"[  SKIPPED ] {name} (0 ms)\n</system-out></testcase>")


class Skips(unittest.TestCase):
    def verdict(self, build, report):
        """The check's status for one report, its text, or None for no file."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "junit.xml")
            if report is not None:
                pathlib.Path(path).write_text(report, encoding="utf-8")
            run = subprocess.run([sys.executable, str(TOP / ".ci" / "skips"), build, path],
                                 capture_output=True, text=True, check=False)
            return run.returncode, run.stdout

    def test_only_a_run_whose_skips_are_listed_whole_for_its_build_passes(self):
        suite = "<testsuite>{}</testsuite>"
        rows = [
            ("no skip", "dev", suite.format(case("A.a") + case("A.b")), 0),
            ("a listed reason", "dev", suite.format(case("A.a") + case("P.p", PIPE)), 0),
            ("a reason of its build", "valgrind", suite.format(case("S.s", CHECKER)), 0),
            ("an unlisted reason", "dev", suite.format(case("A.a") + case("S.s", "no tool")), 1),
            ("a part of a listed one", "dev", suite.format(case("P.p", PIPE[:30])), 1),
            ("a reason of another build", "dev", suite.format(case("S.s", CHECKER)), 1),
            ("a skip without a reason", "dev", suite.format(case("S.s", "")), 1),
            ("no test case", "dev", suite.format(""), 1),
            ("no JUnit at all", "dev", "not xml", 1),
            ("an empty report", "dev", "", 1),
            ("no report", "dev", None, 1),
        ]
        for what, build, report, status in rows:
            with self.subTest(what):
                got, text = self.verdict(build, report)
                self.assertEqual(got, status, text)


if __name__ == "__main__":
    unittest.main()
