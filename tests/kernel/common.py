# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""What every part of the kernel runner uses: saying what it does, stopping
with an error, and running a command whose output it needs."""
import subprocess
import sys


def say(*words):
    print(*words, flush=True)


def fail(message):
    say(f"error: {message}")
    sys.exit(2)


def run(command, **options):
    """The command's standard output; its error output, and an end, if it fails."""
    done = subprocess.run(command, check=False, text=True, capture_output=True, **options)
    if done.returncode != 0:
        say(done.stdout + done.stderr)
        fail(f"{' '.join(command[:1] + command[-2:])} failed with status {done.returncode}")
    return done.stdout
