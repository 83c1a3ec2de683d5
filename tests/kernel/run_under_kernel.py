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
through the Debian archive that the host's apt names (or --archive), so that apt checks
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
very paths that the build gave them, the libraries they need, and init.c.
The libraries are the release's own for the architecture where they are
installed (libc6:ARCH and libstdc++6:ARCH, as a user's system has them),
else the cross compiler's copies; the summary names the package and
version of each, and the C library's. init.c runs each binary in turn
with no ZAHLEN_EMULATOR in its environment and powers off. --tests names
which of the tests it runs (TEST_SETS below), every one of which must run,
--gtest-filter any others, as GoogleTest's filter takes them; --boots
boots the image several times over, and --tcg amd64's kernel under TCG
where KVM would run it, as a hunt for rare failures does (.ci/hunt).
--summary writes what the run found as JSON, for a table of many runs.
--package adds a .deb's programs, busybox from the archive as their shell,
and the package's tests dialogue and confinement, which the guest runs
after the binaries. The console is parsed for each test's result; the exit
status is 1 if a test failed, a test of the set did not run, a binary did
not end by itself with status 0, or the boot did not finish in time
(--timeout), and the summary says which, with the console's last lines
where it timed out.
"""
import argparse
import dataclasses
import os
import re
import sys
import time

from archive import debian_archive, kernel_or_fallback
from common import fail, say
from image import make_image
from machine import KERNELS, TARGETS, boot_once, time_factor
from results import report, write_summary

# The tests a guest runs: each set's GoogleTest filter, and the tests it
# names, every one of which must run and pass (GoogleTest itself runs
# nothing, silently, for a name that no binary has). The x86-64 build's ten
# million squares are held to printf's, a call per square, and every
# target's to that build's bytes by their checksum, so that a guest need
# not spend the printf calls, most of a minute under emulation: "whole" is
# every test but that one. "lean", for 1 GiB guests, is the confinement,
# the output at a million and the rounding of the sum, which the C library
# and the processor decide; it leaves out the one confinement test that no
# guest can pass, the one of valgrind, which no guest has.
LEAN = ("Confinement.IsBuiltWhereTheTargetHasIt",
        "Confinement.AProgramWaitingForAnAnswerIsConfined",
        "Confinement.EveryAttemptBeyondTheStreamsFails",
        "Confinement.EachLineAllowsItsCallAndNothingNextToIt",
        "Confinement.AStepTheKernelRefusesLeavesTheProcessUnconfined",
        "Confinement.AbortStillEndsTheProcess",
        "Confinement.NoCallOfTheProgramsIsRefused",
        "Confinement.SquaresWidensItsPipe",
        "Confinement.SquaresTakesWhatPipeTheKernelGrants",
        "Squares.AMillionSquaresAreTheBytesThatX86Prints",
        "Adder.SumsBesideAHalfwayPointAreRoundedOnce")
TEST_SETS = {
    "all": (None, ()),
    "whole": ("-Squares.TenMillionSquaresAreWhatPrintfGives", ()),
    "lean": (":".join(LEAN), LEAN),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the cross build's folder, as cross-<arch> leaves it")
    parser.add_argument("arch", nargs="?", help=f"one of {', '.join(TARGETS)}")
    parser.add_argument("--memory", type=int, default=2048, help="MiB (default 2048)")
    parser.add_argument("--timeout", type=int,
                        help="seconds for the whole boot (default 7200 times "
                             "ZAHLEN_TIME_FACTOR)")
    parser.add_argument("--binary-timeout", type=int,
                        help="seconds for one test binary (default 3600 times "
                             "ZAHLEN_TIME_FACTOR)")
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
    parser.add_argument("--tests", choices=TEST_SETS, default="whole",
                        help="which tests each binary runs (default: whole)")
    parser.add_argument("--gtest-filter",
                        help="the tests each binary runs, as GoogleTest's --gtest_filter "
                             "takes them, in place of --tests")
    parser.add_argument("--package", metavar="DEB",
                        help="a binary package of the build's programs: the guest runs the "
                             "package's own tests dialogue and confinement against them")
    parser.add_argument("--summary", help="a file to write what the run found to, as JSON")
    parser.add_argument("--console", metavar="FILE",
                        help="where to keep the first boot's console (default: "
                             "kernel-run/console.log in the build folder)")
    parser.add_argument("--archive", metavar="URI",
                        help="the Debian archive to fetch from (default: the one that the "
                             "host's apt takes its own release from)")
    parser.add_argument("--kernel-fallback", metavar="SUITE",
                        help="the release whose kernel to boot where the archive does not "
                             "serve the one of --suite, which the summary then says")
    options = parser.parse_args()
    # Both limits are there to catch a hang, hours beyond what a boot takes
    # on a loaded host; like every deadline of the suite they stretch by the
    # time factor of a machine slower than any met so far.
    factor = time_factor(True, None)
    options.timeout = options.timeout or 7200 * factor
    options.binary_timeout = options.binary_timeout or 3600 * factor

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

    archive = debian_archive(options.archive)
    kernel, image, package, fallback = kernel_or_fallback(kernel, downloads, archive,
                                                          options.kernel_fallback)
    gtest_filter, named = (options.gtest_filter, ()) if options.gtest_filter \
        else TEST_SETS[options.tests]
    initramfs, binaries, programs, notes, runs, package_fields, facts = make_image(
        target, build, cache, downloads, archive, not options.without_strace, gtest_filter,
        os.path.abspath(options.package) if options.package else None)
    notes = fallback + notes
    say(f"{arch}: {len(binaries)} test binaries, {len(programs)} other programs, "
        f"image of {os.path.getsize(initramfs) >> 20} MiB, kernel from {package}")
    say(f"{arch}: the C library of the guest: {facts['c_library'] or 'none'}; "
        + ", ".join(f"{name} of {owner}" for name, owner in facts["libraries"].items()))

    boots = max(1, options.boots or 1)
    failed = []
    for number in range(1, boots + 1):
        started = time.monotonic()
        booted = boot_once(number, arch, cache, downloads, kernel, image, initramfs, options)
        failing, summary = report(arch, build, kernel.suite, booted, binaries + runs, notes,
                                  package, fallback, options.timeout, named)
        summary["package"] = package_fields
        summary.update(facts)
        if options.boots:
            say(f"{arch}: boot {number} of {boots} {'FAILED' if failing else 'passed'} "
                f"in {time.monotonic() - started:.0f} s")
        if failing:
            failed.append(number)
    if options.summary:
        write_summary(options.summary, summary, failed, boots)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
