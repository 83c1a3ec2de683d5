#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Fails when a built program needs a shared library other than libc.so.6 and
the dynamic loader that it names as its interpreter, as readelf shows them:
the programs are meant to start as fast as a C program, without loading the
C++ runtime or libgcc_s. On some targets the loader itself is listed as
needed, for the stack protector's guard that it holds.

    needed_libraries.py [--build KIND] PROGRAM...

KIND names the build the programs come from (Release, Debug), so that the
report says which build it checked."""
import argparse
import os
import re
import subprocess
import sys


def readelf(option, program):
    return subprocess.run(["readelf", option, "-W", program], capture_output=True, text=True,
                          check=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="", help="the build the programs come from")
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    failures = 0
    build = f"the {options.build} build's " if options.build else ""
    for program in options.programs:
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", readelf("-d", program))
        interpreter = re.findall(r"Requesting program interpreter: ([^]]+)\]",
                                 readelf("-l", program))
        allowed = {"libc.so.6"} | {os.path.basename(path) for path in interpreter}
        extra = [library for library in needed if library not in allowed]
        name = os.path.basename(program)
        print(f"{build}{name}: needs {', '.join(needed) or 'nothing'}; "
              f"its interpreter is {', '.join(interpreter) or 'none'}")
        if extra or "libc.so.6" not in needed:
            failures += 1
            print(f"{build}{name}: needs more than libc.so.6 and its loader: {', '.join(extra)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
