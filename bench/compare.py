#!/usr/bin/env python3
"""Whole-process comparison of squares with baselines that print the same
bytes: a printf loop, a std::to_chars loop and, where libfmt-dev was found,
an fmt::format_int loop. Checks that all outputs are identical, times every
program at each count in interleaved rounds, prints medians and ratios, and
draws docs/throughput.svg.

    python3 bench/compare.py [--build build/release] [--rounds 5] [--largest]
"""
import argparse
import hashlib
import math
import os
import statistics
import subprocess
import sys
import time

PROGRAMS = [("squares", "squares/squares"), ("printf", "bench/squares_printf"),
            ("to_chars", "bench/squares_to_chars"), ("fmt::format_int", "bench/squares_fmt")]
COUNTS = [10**5, 10**6, 10**7, 10**8]
COLOURS = {"squares": "#c0392b", "printf": "#2c3e50", "to_chars": "#2980b9",
           "fmt::format_int": "#27ae60"}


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


def chart(results, path):
    """Squares per second against the count, both axes logarithmic."""
    width, height, left, bottom, top, right = 640, 400, 70, 50, 30, 150
    xs = [math.log10(c) for c in COUNTS]
    rates = [c / t for r in results.values() for c, t in r.items()]
    lo, hi = math.floor(math.log10(min(rates))), math.ceil(math.log10(max(rates)))

    def px(c):
        return left + (math.log10(c) - xs[0]) / (xs[-1] - xs[0]) * (width - left - right)

    def py(rate):
        return height - bottom - (math.log10(rate) - lo) / (hi - lo) * (height - top - bottom)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left}" y="18" font-size="14">Squares per second, '
           f'to /dev/null (median of interleaved runs)</text>']
    for e in range(lo, hi + 1):
        y = py(10**e)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{width - right}" y2="{y:.1f}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end">1e{e}</text>')
    for c in COUNTS:
        x = px(c)
        out.append(f'<text x="{x:.1f}" y="{height - bottom + 18}" text-anchor="middle">'
                   f'1e{int(math.log10(c))}</text>')
    out.append(f'<text x="{(left + width - right) / 2}" y="{height - 12}" text-anchor="middle">'
               f'count</text>')
    for i, (name, r) in enumerate(results.items()):
        points = " ".join(f"{px(c):.1f},{py(c / t):.1f}" for c, t in sorted(r.items()))
        colour = COLOURS[name]
        out.append(f'<polyline points="{points}" fill="none" stroke="{colour}" stroke-width="2"/>')
        y = top + 20 + 20 * i
        out.append(f'<line x1="{width - right + 15}" y1="{y}" x2="{width - right + 35}" y2="{y}" '
                   f'stroke="{colour}" stroke-width="2"/>')
        out.append(f'<text x="{width - right + 40}" y="{y + 4}">{name}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--counts", type=int, nargs="*", default=COUNTS)
    parser.add_argument("--largest", action="store_true",
                        help="also time squares alone at 2147483647")
    parser.add_argument("--chart", default="docs/throughput.svg")
    args = parser.parse_args()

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
        os.makedirs(os.path.dirname(args.chart), exist_ok=True)
        chart(results, args.chart)
        print(f"\nchart: {args.chart}")


if __name__ == "__main__":
    main()
