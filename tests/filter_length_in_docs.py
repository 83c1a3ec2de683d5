#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Fails when the chapters give the seccomp filter another length than the
one the program installs, as strace shows it (`len=` of the prctl call that
installs it, which bench/runtime.py reads too). The chapters give x86-64's
length, as "N instructions on x86-64"; each target's differs by its own
calls, so the check runs on an x86-64 program alone.

    filter_length_in_docs.py PROGRAM CHAPTER...

Exits with 77, which CTest takes for a skip, where it cannot tell: the
program is built for another target, strace is missing or cannot trace, or
the build carries no filter."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# Prose wraps, so a figure may stand on two lines.
FIGURE = re.compile(r"(\d+)\s+instructions\s+on\s+x86-64")


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def is_x86_64(program):
    """Whether the ELF header names a 64-bit x86-64 program (e_machine 62)."""
    with open(program, "rb") as f:
        header = f.read(20)
    return header[:4] == b"\x7fELF" and header[4] == 2 and \
        int.from_bytes(header[18:20], "little") == 62


def installed_length(program):
    """The length of the filter that the program installs at its prompt,
    answered with 1, from a trace of its prctl calls."""
    with tempfile.TemporaryDirectory() as scratch:
        trace = os.path.join(scratch, "prctl")
        run = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=prctl", program],
                             input=b"1\n", stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=False)
        text = open(trace).read() if os.path.exists(trace) else ""
    # strace ends a trace it could take with the program's exit.
    if "+++ exited with" not in text:
        skip(f"strace cannot trace here: {run.stderr.decode(errors='replace').strip()}")
    lengths = re.findall(r"PR_SET_SECCOMP, SECCOMP_MODE_FILTER, \{len=(\d+),", text)
    if not lengths:
        skip("the build carries no filter")
    return int(lengths[0])


def main():
    program, chapters = sys.argv[1], sys.argv[2:]
    if not is_x86_64(program):
        skip("the chapters give x86-64's length, and the program is built for another target")
    if not shutil.which("strace"):
        skip("strace is not installed")
    length = installed_length(program)
    print(f"{os.path.basename(program)} installs a filter of {length} instructions")
    figures = 0
    failures = 0
    for chapter in chapters:
        with open(chapter) as f:
            text = f.read()
        for match in FIGURE.finditer(text):
            figures += 1
            if int(match.group(1)) != length:
                line = text.count("\n", 0, match.start()) + 1
                said = " ".join(match.group(0).split())
                print(f"{chapter}:{line}: says {said}, strace shows len={length}")
                failures += 1
    if figures == 0:
        print(f"none of {', '.join(chapters)} gives the length as \"N instructions on x86-64\"")
        return 1
    print(f"figures in the chapters: {figures}, wrong: {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
