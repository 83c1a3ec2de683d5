#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""What the kernel runner (results.py) takes for a named test that skipped
for want of strace: only the very reason that the runner found, noted and
handed to the guest; any other reason, a part of it, or a skip in a guest
that had strace fails the run."""
import contextlib
import io
import os
import sys
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results  # noqa: E402
from image import STRACE_NOTE  # noqa: E402

TEST = "Confinement.NoCallOfTheProgramsIsRefused"
WHY = ("Debian's strace for s390x (bookworm) cannot run here: it needs GLIBC_2.38 of "
       "libc.so.6, newer than libc.so.6")


def boot(reason):
    """A boot whose one binary skipped TEST with `reason`."""
    lines = ["@@ start", "@@ run /b/confinement_test", f"[ RUN      ] {TEST}",
             "/s/confinement_test.cpp:1: Skipped", reason, "",
             f"[  SKIPPED ] {TEST} (0 ms)", "@@ end /b/confinement_test exit 0 after 1.0 s",
             "@@ done"]
    return types.SimpleNamespace(lines=lines, marks={"start": 1.0, "done": 2.0}, elapsed=2.0,
                                 kvm=True, how="", log_path="console.log")


class NamedTestWithoutStrace(unittest.TestCase):
    def test_only_the_reason_handed_on_passes(self):
        rows = [
            ("the runner's reason", [STRACE_NOTE + WHY], WHY, False),
            ("left out as asked", [STRACE_NOTE + "strace was left out, as asked"],
             "strace was left out, as asked", False),
            ("the guest's own guess", [STRACE_NOTE + WHY],
             "strace is not installed, or does not run here", True),
            ("part of the reason", [STRACE_NOTE + WHY], WHY.split(":")[0], True),
            ("a guest that had strace", [], WHY, True),
        ]
        for name, notes, reason, fails in rows:
            with self.subTest(name), contextlib.redirect_stdout(io.StringIO()):
                failing, summary = results.report("s390x", "/b", "bookworm", boot(reason),
                                                  ["/b/confinement_test"], notes, "linux-image",
                                                  None, 60, named=[TEST])
                self.assertEqual(failing, fails, summary["problems"])


if __name__ == "__main__":
    unittest.main()
