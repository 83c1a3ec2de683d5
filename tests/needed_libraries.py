#!/usr/bin/env python3
"""Fails when a built program needs a shared library other than libc.so.6,
as the dynamic section that readelf shows lists them: the programs are meant
to start as fast as a C program, without loading the C++ runtime."""
import re
import subprocess
import sys


def main():
    failures = 0
    for program in sys.argv[1:]:
        dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True,
                                 check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
        extra = [library for library in needed if library != "libc.so.6"]
        print(f"{program}: needs {', '.join(needed) or 'nothing'}")
        if extra or not needed:
            failures += 1
            print(f"{program}: needs more than libc.so.6: {', '.join(extra)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
