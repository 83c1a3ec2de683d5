#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""What the programs cost around their work, against plain C programs that
do the same with nothing else:

  start-up  each program on a short dialogue, against a C program that does
            nothing, one that only installs a seccomp filter as long as the
            programs' own (the anchor: what the confinement alone costs), and
            mawk, bc and expr doing the same sum: the median of interleaved
            runs, each started with posix_spawn and waited for. The filter's
            length is read from a trace of the programs (strace); without
            strace, or where a program installs none, the anchor is left out;
  pipe      squares at 10^8 into cat, against a C writer of as many bytes
            that raises its pipe to 1 MiB and writes 256 KiB blocks, each
            side of the pipe on a processor of its own;
  line      squares reading one line of 256 MiB of digits: peak resident
            memory and time, against a C program that only reads the line
            with getline.

    python3 bench/runtime.py [--build build/release] [--runs 300] [--rounds 9]
                             [--count 100000000] [--line-mib 256] [--only startup|pipe|line]
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEVNULL = os.open(os.devnull, os.O_WRONLY)


def spawn(argv, stdin_path):
    """Starts argv with stdin from a file and stdout to /dev/null, and waits:
    the seconds it took, and the peak resident memory in KiB."""
    stdin = os.open(stdin_path, os.O_RDONLY)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, stdin, 0),
                                       (os.POSIX_SPAWN_DUP2, DEVNULL, 1)])
    _, _, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(stdin)
    return elapsed, usage.ru_maxrss


def filter_length(argv, stdin_path, scratch):
    """The length of the seccomp filter that argv installs, from a trace of
    its prctl calls: None where it installs none."""
    trace = os.path.join(scratch, "prctl")
    with open(stdin_path, "rb") as stdin:
        subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=prctl"] + argv,
                       stdin=stdin, stdout=DEVNULL, check=False)
    with open(trace) as f:
        lengths = re.findall(r"PR_SET_SECCOMP, SECCOMP_MODE_FILTER, \{len=(\d+),", f.read())
    return int(lengths[0]) if lengths else None


def startup(build, runs, scratch, _):
    def text_file(name, text):
        path = os.path.join(scratch, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    sum_input = text_file("sum", "2\n3.5\n")
    count_input = text_file("count", "1\n")
    bc_input = text_file("bc", "2+3.5\n")
    empty = text_file("empty", "")
    programs = [("adder", [os.path.join(build, "adder/adder")], sum_input),
                ("squares, count 1", [os.path.join(build, "squares/squares")], count_input)]
    cases = [("C program that does nothing", [os.path.join(build, "bench/noop")], empty)]
    # Each program against an anchor whose filter is as long as its own.
    anchor_of = {}
    if not shutil.which("strace"):
        print("(strace is not installed: the anchor is left out)")
    else:
        for name, argv, stdin in programs:
            length = filter_length(argv, stdin, scratch)
            if length is None:
                print(f"({name} installs no filter: it has no anchor)")
                continue
            anchor = f"C, a filter of {length}"
            anchor_of[name] = anchor
            if anchor not in (case[0] for case in cases):
                cases.append((anchor, [os.path.join(build, "bench/anchor"), str(length)], empty))
    cases += programs
    for name, argv, stdin in [("mawk", ["mawk", "{s += $1} END {printf \"%f\\n\", s}"], sum_input),
                              ("bc", ["bc"], bc_input),
                              ("expr", ["expr", "2", "+", "3"], empty)]:
        path = shutil.which(argv[0])
        if path:
            cases.append((name, [path] + argv[1:], stdin))
        else:
            print(f"({name} is not installed)")

    times = {name: [] for name, _, _ in cases}
    for _ in range(runs):
        for name, argv, stdin in cases:
            times[name].append(spawn(argv, stdin)[0])
    base = statistics.median(times[cases[0][0]])
    print(f"\nstart-up: median of {runs} interleaved runs")
    print(f"{'program':>30} {'ms':>8} {'vs C':>8} {'vs anchor':>10}")
    for name, _, _ in cases:
        t = statistics.median(times[name])
        line = f"{name:>30} {t * 1e3:>8.3f} {t / base:>7.3f}x"
        if name in anchor_of:
            line += f" {t / statistics.median(times[anchor_of[name]]):>9.3f}x"
        print(line)


def squares_bytes(count):
    """The exact size of what squares prints for a count."""
    size = len("Gib an, wie viele Quadratzahlen du berechnen möchtest: ".encode())
    size += len(f"Hier sind {count} Quadratzahlen:\n") + len("\nDas war's\n")
    for digits in range(1, 21):
        # k whose square has this many digits: 10^(digits-1) <= k^2 < 10^digits
        low = max(1, math.isqrt(10 ** (digits - 1) - 1) + 1)
        high = min(count, math.isqrt(10 ** digits - 1))
        if high >= low:
            size += (high - low + 1) * (digits + 1)
    return size


def pinned(cpu):
    """Keeps a process on one processor, where the machine has two to give:
    the writer and the reader of a pipe on processors of their own time the
    pipe, not the scheduler."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return None
    return lambda: os.sched_setaffinity(0, {cpus[cpu]})


def pipeline(writer, stdin_path):
    """writer | cat > /dev/null: seconds until both have ended."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        producer = subprocess.Popen(writer, stdin=stdin, stdout=subprocess.PIPE,
                                    preexec_fn=pinned(0))
        consumer = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=DEVNULL,
                                    preexec_fn=pinned(1))
        producer.stdout.close()
        consumer.wait()
        producer.wait()
        return time.perf_counter() - start


def pipe(build, rounds, scratch, count):
    size = squares_bytes(count)
    stdin = os.path.join(scratch, "hundred-million")
    with open(stdin, "w") as f:
        f.write(f"{count}\n")
    cases = [("squares", [os.path.join(build, "squares/squares")]),
             ("C writer", [os.path.join(build, "bench/pipe_writer"), str(size)])]
    times = {name: [] for name, _ in cases}
    for _ in range(rounds):
        for name, argv in cases:
            times[name].append(pipeline(argv, stdin))
    base = statistics.median(times["C writer"])
    print(f"\npipe: squares at {count:,}, {size:,} bytes into cat, median of {rounds} interleaved rounds")
    for name, _ in cases:
        t = statistics.median(times[name])
        print(f"{name:>30} {t:>8.3f} s {t / base:>7.2f}x")


def line(build, rounds, scratch, mib):
    size = mib << 20
    path = os.path.join(scratch, "line")
    # Written in small pieces: the peak of a spawned child counts the memory
    # of its parent at the time of the spawn.
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(b"7" * (1 << 20))
        f.write(b"\n")
    cases = [("squares", [os.path.join(build, "squares/squares")]),
             ("C getline alone", [os.path.join(build, "bench/read_line")])]
    runs = {name: [] for name, _ in cases}
    for _ in range(rounds):
        for name, argv in cases:
            runs[name].append(spawn(argv, path))
    print(f"\nline: one line of {size >> 20} MiB of digits, median of {rounds} interleaved runs")
    print(f"{'program':>30} {'s':>8} {'peak MB':>9} {'x line':>8}")
    for name, _ in cases:
        t = statistics.median(r[0] for r in runs[name])
        peak = max(r[1] for r in runs[name]) * 1024
        print(f"{name:>30} {t:>8.3f} {peak / 1e6:>9.1f} {peak / size:>7.3f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=300, help="start-up runs of each program")
    parser.add_argument("--rounds", type=int, default=9, help="rounds of the pipe and the line")
    parser.add_argument("--count", type=int, default=10**8, help="the count of the pipe")
    parser.add_argument("--line-mib", type=int, default=256, help="the length of the line")
    parser.add_argument("--only", choices=["startup", "pipe", "line"])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        for name, measure, repeat, size in [("startup", startup, args.runs, None),
                                            ("pipe", pipe, args.rounds, args.count),
                                            ("line", line, args.rounds, args.line_mib)]:
            if args.only in (None, name):
                measure(args.build, repeat, scratch, size)
    return 0


if __name__ == "__main__":
    sys.exit(main())
