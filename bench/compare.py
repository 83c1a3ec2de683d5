#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Whole-process comparison of squares with the same program built with the
formatters that other targets ship (the compiler's vectors, as on arm64;
64-bit words, as on targets without vector registers) and with baselines
that print the same bytes: a printf loop, a std::to_chars loop and, where
libfmt-dev was found, an fmt::format_int loop. Checks that all outputs are identical, times every
program at each count in interleaved rounds, prints medians and ratios, and
draws a chart when matplotlib is installed: into the build folder, so that a
run leaves the tree as it was, or where --chart says (docs/throughput.svg is
the one docs/speed.md shows; --chart '' draws none).

With --ahead RATIO it also fails, after printing the figures, unless each
build of squares executes at most 1/RATIO of the instructions that the
to_chars loop executes, both for a million squares and for ten million: a
dispatch that sends every square, or every square past some number, down
the one-at-a-time path prints the same bytes, and only its cost shows it.
A million squares end where the fast path's two fields do; ten million
reach well into its three, which serve the numbers from 10^6 to 2^31, so a
fast path that stops at a million fails there. The instructions are
counted by valgrind's callgrind, so the verdict is the same on a loaded
machine as on an idle one, where a ratio of times would move with whatever
else runs; the counts run side by side on the processors the process may
use, which changes none of them.

    python3 bench/compare.py [--build build/release] [--rounds 5] [--largest]
                             [--chart FILE] [--ahead RATIO]
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

PROGRAMS = [("squares", "squares/squares"), ("squares, vectors", "bench/squares_vectors"),
            ("squares, words", "bench/squares_words"), ("printf", "bench/squares_printf"),
            ("to_chars", "bench/squares_to_chars"), ("fmt::format_int", "bench/squares_fmt")]
COUNTS = [10**5, 10**6, 10**7, 10**8]
# The counts at which --ahead judges, one in each range of the fast path
# (two fields up to 10^6, three from there). Ten million is as far as
# callgrind counts the to_chars loop in seconds: nine on the build machine.
AHEAD_COUNTS = [10**6, 10**7]
COLOURS = {"squares": "#c0392b", "squares, vectors": "#e67e22", "squares, words": "#8e44ad",
           "printf": "#2c3e50", "to_chars": "#2980b9", "fmt::format_int": "#27ae60"}


def run(path, count, sink):
    start = time.perf_counter()
    subprocess.run([path], input=f"{count}\n".encode(), stdout=sink, check=True)
    return time.perf_counter() - start


def digest(path, count):
    proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    proc.stdin.write(f"{count}\n".encode())
    proc.stdin.close()
    h = hashlib.sha256()
    while block := proc.stdout.read(1 << 20):
        h.update(block)
    proc.wait()
    return h.hexdigest()


def instructions(path, count):
    """The instructions `path` executes to print `count` squares, as
    valgrind's callgrind counts them (the programs run unconfined there)."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", path],
                         input=f"{count}\n".encode(), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True)
    for line in run.stderr.decode().splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit(f"callgrind counted nothing for {path}:\n{run.stderr.decode()}")


def chart(results, path):
    """Squares per second against the count, both axes logarithmic, drawn
    with matplotlib when it is installed (Debian: python3-matplotlib)."""
    try:
        import matplotlib
        matplotlib.use("svg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\nno chart: matplotlib is not installed (python3-matplotlib)")
        return False
    # Text stays text, and the file is the same for the same figures.
    plt.rcParams.update({"svg.fonttype": "none", "svg.hashsalt": "zahlen", "font.size": 10})
    figure, axes = plt.subplots(figsize=(6.4, 4.0))
    for name, r in results.items():
        counts = sorted(r)
        axes.plot(counts, [c / r[c] for c in counts], marker="o", color=COLOURS[name], label=name)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("count")
    axes.set_ylabel("squares per second")
    axes.set_title("Squares per second, to /dev/null (median of interleaved runs)")
    axes.grid(True, which="major", color="#ddd")
    axes.legend(loc="center left", bbox_to_anchor=(1, 0.5), frameon=False)
    figure.savefig(path, bbox_inches="tight", metadata={"Date": None})
    plt.close(figure)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--counts", type=int, nargs="*", default=COUNTS)
    parser.add_argument("--largest", action="store_true",
                        help="also time squares alone at 2147483647")
    parser.add_argument("--chart", help="where to draw the chart (default: BUILD/throughput.svg)")
    parser.add_argument("--ahead", type=float, metavar="RATIO",
                        help="fail unless every squares executes RATIO times fewer "
                             "instructions than to_chars (needs valgrind)")
    args = parser.parse_args()
    if args.chart is None:
        args.chart = os.path.join(args.build, "throughput.svg")

    programs = [(n, os.path.join(args.build, p)) for n, p in PROGRAMS
                if os.path.exists(os.path.join(args.build, p))]
    check = min(args.counts[-1], 10**7)
    reference = digest(programs[0][1], check)
    for name, path in programs[1:]:
        if digest(path, check) != reference:
            sys.exit(f"{name} prints other bytes than squares for {check}")
    print(f"all {len(programs)} programs print the same {check} squares")

    results = {name: {} for name, _ in programs}
    with open(os.devnull, "wb") as sink:
        for count in args.counts:
            times = {name: [] for name, _ in programs}
            for _ in range(args.rounds):
                for name, path in programs:
                    times[name].append(run(path, count, sink))
            for name in times:
                results[name][count] = statistics.median(times[name])

        print(f"\n{'count':>12} {'program':>16} {'median s':>10} {'squares/s':>12} {'vs squares':>11}")
        for count in args.counts:
            ours = results["squares"][count]
            for name, _ in programs:
                t = results[name][count]
                print(f"{count:>12} {name:>16} {t:>10.3f} {count / t:>12.3g} {t / ours:>10.1f}x")

        if args.largest:
            t = run(programs[0][1], 2147483647, sink)
            print(f"\nsquares, count 2147483647: {t:.1f} s")

    if args.chart and len(args.counts) > 1:
        os.makedirs(os.path.dirname(args.chart) or ".", exist_ok=True)
        if chart(results, args.chart):
            print(f"\nchart: {args.chart}")

    if args.ahead:
        sys.exit(behind(dict(programs), AHEAD_COUNTS, args.ahead))


def behind(programs, counts, ratio):
    """Prints how far each build of squares is ahead of the to_chars loop in
    the instructions it executes for each of `counts` squares, and returns a
    message naming those less than `ratio` ahead at some count, or None when
    all are at every one."""
    if "to_chars" not in programs:
        return "no to_chars loop in this build to compare with"
    if shutil.which("valgrind") is None:
        return "valgrind is not installed, and it counts the instructions that --ahead compares"
    judged = [name for name in programs if name.startswith("squares")]
    # The longest first, so that it does not run alone at the end.
    runs = [(name, count) for count in sorted(counts, reverse=True)
            for name in ["to_chars"] + judged]
    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        executed = dict(zip(runs, pool.map(lambda run: instructions(programs[run[0]], run[1]),
                                           runs)))
    print(f"\ninstructions (callgrind), ahead of the to_chars loop; {ratio:g}x needed:")
    slow = []
    for count in counts:
        reference = executed["to_chars", count]
        print(f"{count:>12} {'to_chars':>18} {reference:>14,}")
        for name in judged:
            ahead = reference / executed[name, count]
            print(f"{count:>12} {name:>18} {executed[name, count]:>14,} {ahead:6.1f}x")
            if ahead < ratio:
                slow.append(f"{name} at {count}")
    return f"less than {ratio:g}x ahead of to_chars: {', '.join(slow)}" if slow else None


if __name__ == "__main__":
    main()
