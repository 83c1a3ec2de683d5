#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""Runs the GoogleTest binaries of a cross build natively under its
architecture's own Debian kernel, booted in qemu-system, where the
confinement, the address-space limit, the memory peak and strace work as
they do on the real machine, none of which they do under qemu-user.

    python3 tests/kernel/run_under_kernel.py build/cross-arm64 [ARCH]

ARCH defaults to what follows "cross-" in the folder's name. The kernel is
Debian's linux-image package for the architecture, fetched with apt-get
through the archive that the host's own apt sources name, so that apt checks
it against the archive's signed indexes; it is unpacked, never installed.
It comes from Debian 12 (Debian 13 for riscv64, unstable for loong64), or
from the release that --suite names, which then gives strace as well: a
build made in a chroot of that release, with its cross compilers, runs on
that release's kernel.
Where Debian's strace for the architecture runs on the build's C library, it
is fetched and added the same way. What is fetched is kept in the folder that
--cache names (by default the build folder's kernel-run/), where a later run
reuses each package once its checksum still matches the archive's index;
several runs may share one such folder. The image and the console's log are
kept in the build folder, under kernel-run/.

The guest gets as many processors as the architecture's machine takes (four
at most), but no more than this process may use, or --smp; the tests in it
stretch their deadlines by --time-factor, which by default is the one of
ZAHLEN_TIME_FACTOR (1 where unset), times 20 where the guest is emulated
rather than run under KVM.

The image holds the test binaries and the programs that they start at the
very paths that the build gave them, the libraries they need from the cross
compiler's folder, and init.c, which runs each binary in turn with no
ZAHLEN_EMULATOR in its environment and powers off; --gtest-filter hands each
binary a GoogleTest filter, for a lean run of a few tests; --boots boots the
image several times over, and --tcg amd64's kernel under TCG where KVM would
run it, as a hunt for rare failures does (.ci/hunt). --summary writes
what the run found as JSON, for a table of many runs. The console is parsed for
each test's result; the exit status is 1 if a test failed, a binary did not
end by itself with status 0, or the boot did not finish.
"""
import argparse
import dataclasses
import json
import os
import re
import sys
import time

from archive import debian_archive, kernel_or_fallback
from common import fail, say
from image import make_image
from machine import (KERNELS, TARGETS, boot, kvm_usable, qemu_command, time_factor,
                     usable_cores)


@dataclasses.dataclass
class BinaryResult:
    path: str
    ending: str = "did not end"
    passed: list = dataclasses.field(default_factory=list)
    skipped: list = dataclasses.field(default_factory=list)  # (test, reason)
    failed: list = dataclasses.field(default_factory=list)
    output: dict = dataclasses.field(default_factory=dict)   # a failed test's lines


# "[       OK ] Suite.Test (5 ms)"; a failed parameterised test adds
# ", where GetParam() = ..." to its name.
RESULT = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+?)(?:, where .*)? \(\d+ ms\)$")


def parse(lines):
    """Each binary's tests from GoogleTest's own lines between init's marks."""
    results, current, test, block = [], None, None, []
    for line in lines:
        if line.startswith("@@ run "):
            current = BinaryResult(line[len("@@ run "):])
            results.append(current)
            continue
        if line.startswith("@@ end ") and current:
            current.ending = line[len("@@ end ") + len(current.path) + 1:]
            current = test = None
            continue
        if current is None:
            continue
        if line.startswith("[ RUN      ] "):
            test, block = line[len("[ RUN      ] "):], []
            continue
        match = RESULT.match(line)
        if match and match.group(2) == test:
            outcome = match.group(1)
            if outcome == "OK":
                current.passed.append(test)
            elif outcome == "SKIPPED":
                reason = []
                for at, text in enumerate(block):
                    if text.endswith(": Skipped"):
                        reason = [t.strip() for t in block[at + 1:] if t.strip()]
                        break
                current.skipped.append((test, " ".join(reason) or "no reason given"))
            else:
                current.failed.append(test)
                current.output[test] = block
            test = None
        elif test:
            block.append(line)
    return results


def boot_and_report(number, arch, build, cache, downloads, kernel, image, initramfs,
                    binaries, notes, package, fallback, options):
    """Boots the image once, prints what the run found and returns whether
    it failed, and the summary of it. The first boot's console is kept in
    console.log, a later one's in console-NUMBER.log."""
    log_path = os.path.join(cache, "console.log" if number == 1 else f"console-{number}.log")
    # A /dev/kvm that opens may still not run a guest, as in some nested
    # virtual machines: then the kernel boots under TCG instead, and the
    # cache remembers it for a day, so that later runs here do not wait.
    hung = os.path.join(downloads, "kvm-did-not-start")
    kvm_hung_here = os.path.exists(hung) and time.time() - os.path.getmtime(hung) < 86400
    kvm = kernel.arch == "amd64" and kvm_usable() and not kvm_hung_here and not options.tcg
    command = qemu_command(kernel, image, initramfs, options, kvm)
    lines, marks, elapsed = boot(command, log_path, options.timeout, arch,
                                 start_within=60 if kvm else None)
    how = " under KVM" if kvm else ""
    if kernel.arch == "amd64" and options.tcg:
        how = " under TCG, as asked"
    elif kernel.arch == "amd64" and kvm_hung_here:
        how = " under TCG, as KVM did not start a kernel here before"
    if kvm and "start" not in marks:
        say(f"{arch}: KVM did not start the kernel within 60 s; booting it under TCG")
        how = " under TCG, as KVM did not start it"
        with open(hung, "w", encoding="utf-8"):
            pass
        command = qemu_command(kernel, image, initramfs, options, False)
        lines, marks, elapsed = boot(command, log_path, options.timeout, arch)
        kvm = False
    say(f"{arch}: {command[command.index('-smp') + 1]} processors of {usable_cores()} usable, "
        f"deadlines stretched {time_factor(kvm, options.time_factor)}x")
    results = parse(lines)
    kernel_line = next((line[len("@@ kernel "):] for line in lines
                        if line.startswith("@@ kernel ")), "unknown")
    memory_line = next((line[len("@@ memory "):] for line in lines
                        if line.startswith("@@ memory ")), "unknown")

    problems = []
    if "start" not in marks:
        problems.append("init never started")
    elif "done" not in marks and elapsed < options.timeout:
        problems.append("the machine stopped before init said it was done")
    elif "done" not in marks:
        problems.append(f"the run did not finish within {options.timeout} s")
    ran = {result.path for result in results}
    problems += [f"{path} never ran" for path in binaries if path not in ran]
    say(f"{arch}: kernel {kernel_line}, memory {memory_line}")
    if "start" in marks:
        say(f"{arch}: booted in {marks['start']:.1f} s{how}, tests ran "
            f"{marks.get('done', elapsed) - marks['start']:.1f} s")
    for note in notes:
        say(f"{arch}: {note}")
    totals = [0, 0, 0]
    for result in results:
        name = os.path.relpath(result.path, build)
        say(f"  {name}: {len(result.passed)} passed, {len(result.skipped)} skipped, "
            f"{len(result.failed)} failed ({result.ending})")
        totals = [totals[0] + len(result.passed), totals[1] + len(result.skipped),
                  totals[2] + len(result.failed)]
        if not result.ending.startswith("exit 0 "):
            problems.append(f"{name} ended: {result.ending}")
        for test, reason in result.skipped:
            say(f"    skipped {test}: {reason}")
            if "emulat" in reason:
                problems.append(f"{test} skipped for emulation under a real kernel")
            # init mounts devpts, and devtmpfs gives /dev/full: a test that
            # finds either missing has found a fault of the image.
            if "pseudo-terminal" in reason or "/dev/full" in reason:
                problems.append(f"{test} skipped for what init provides: {reason}")
        for test in result.failed:
            say(f"    FAILED {test}:")
            for line in result.output[test]:
                say(f"      {line}")
    say(f"{arch}: {totals[0]} passed, {totals[1]} skipped, {totals[2]} failed "
        f"(console in {os.path.relpath(log_path)})")
    for problem in problems:
        say(f"{arch}: FAILED: {problem}")
    summary = {
        "arch": arch, "suite": kernel.suite, "kernel_package": package,
        "kernel_fallback": bool(fallback),
        "kernel": kernel_line, "accelerated": kvm,
        "boot_seconds": round(marks["start"], 1) if "start" in marks else None,
        "test_seconds": round(marks.get("done", elapsed) - marks["start"], 1)
                        if "start" in marks else None,
        "passed": [test for result in results for test in result.passed],
        "skipped": [list(skip) for result in results for skip in result.skipped],
        "failed": {test: lines for result in results for test, lines in result.output.items()},
        "notes": notes, "problems": problems,
    }
    return bool(problems or totals[2]), summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the cross build's folder, as cross-<arch> leaves it")
    parser.add_argument("arch", nargs="?", help=f"one of {', '.join(TARGETS)}")
    parser.add_argument("--memory", type=int, default=2048, help="MiB (default 2048)")
    parser.add_argument("--timeout", type=int, default=7200,
                        help="seconds for the whole boot (default 7200)")
    parser.add_argument("--binary-timeout", type=int, default=3600,
                        help="seconds for one test binary (default 3600)")
    parser.add_argument("--without-strace", action="store_true",
                        help="leave strace out (its tests skip)")
    parser.add_argument("--kernel", choices=KERNELS,
                        help="another kernel than the architecture's own (ARCH:FLAVOUR)")
    parser.add_argument("--cache",
                        help="where fetched kernels and packages are kept and reused "
                             "(default: the build folder's kernel-run/)")
    parser.add_argument("--smp", type=int,
                        help="processors for the guest (default: what the machine takes, "
                             "at most the ones this process may use)")
    parser.add_argument("--boots", type=int,
                        help="boot the image this many times, one after another, each of "
                             "which must pass, and say how each went (default: once)")
    parser.add_argument("--tcg", action="store_true",
                        help="boot amd64's kernel under TCG even where KVM runs, as a machine "
                             "without KVM does (the other kernels always boot under TCG)")
    parser.add_argument("--time-factor", type=int,
                        help="how much the tests stretch their deadlines (default: "
                             "ZAHLEN_TIME_FACTOR or 1, times 20 under emulation)")
    parser.add_argument("--suite",
                        help="the Debian release whose kernel and strace to take, the one "
                             "the build's cross compiler is of (default: Debian 12's, "
                             "Debian 13's for riscv64, unstable's for loong64)")
    parser.add_argument("--gtest-filter",
                        help="the tests each binary runs, as GoogleTest's --gtest_filter "
                             "takes them (default: all)")
    parser.add_argument("--summary", help="a file to write what the run found to, as JSON")
    parser.add_argument("--kernel-fallback", metavar="SUITE",
                        help="the release whose kernel to boot where the archive does not "
                             "serve the one of --suite, which the summary then says")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    arch = options.arch or re.sub(r"^cross-", "", os.path.basename(build))
    if arch not in TARGETS:
        fail(f"unknown architecture {arch!r}; name one of {', '.join(TARGETS)}")
    target = TARGETS[arch]
    kernel = KERNELS[options.kernel or target.kernel]
    if options.suite:
        target = dataclasses.replace(target, suite=options.suite)
        kernel = dataclasses.replace(kernel, suite=options.suite)
    cache = os.path.join(build, "kernel-run")
    os.makedirs(cache, exist_ok=True)
    downloads = os.path.abspath(options.cache) if options.cache else cache

    archive = debian_archive()
    kernel, image, package, fallback = kernel_or_fallback(kernel, downloads, archive,
                                                          options.kernel_fallback)
    initramfs, binaries, programs, notes = make_image(target, build, cache, downloads, archive,
                                                      not options.without_strace,
                                                      options.gtest_filter)
    notes = fallback + notes
    say(f"{arch}: {len(binaries)} test binaries, {len(programs)} other programs, "
        f"image of {os.path.getsize(initramfs) >> 20} MiB, kernel from {package}")

    boots = max(1, options.boots or 1)
    failed = []
    for number in range(1, boots + 1):
        started = time.monotonic()
        failing, summary = boot_and_report(number, arch, build, cache, downloads, kernel, image,
                                           initramfs, binaries, notes, package, fallback, options)
        if options.boots:
            say(f"{arch}: boot {number} of {boots} {'FAILED' if failing else 'passed'} "
                f"in {time.monotonic() - started:.0f} s")
        if failing:
            failed.append(number)
    # The summary is the last boot's; it names an earlier one that failed.
    summary["problems"] += [f"boot {number} of {boots} failed" for number in failed
                            if number != boots]
    if options.summary:
        with open(options.summary, "w", encoding="utf-8") as out:
            json.dump(summary, out, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
