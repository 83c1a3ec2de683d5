# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""What a boot of the guest found: each test binary's tests as GoogleTest
printed them between init's marks on the console (BinaryResult, parse),
what is printed of them, with every problem that fails the run, and the
summary of the run that is written as JSON, for a table of many runs."""
import dataclasses
import json
import os
import re

from common import say
from image import PACKAGE_TEST_FOLDER, STRACE_NOTE


@dataclasses.dataclass
class BinaryResult:
    path: str
    ending: str = "did not end"
    passed: list = dataclasses.field(default_factory=list)
    skipped: list = dataclasses.field(default_factory=list)  # (test, reason)
    failed: list = dataclasses.field(default_factory=list)
    output: dict = dataclasses.field(default_factory=dict)   # a failed test's lines
    lines: list = dataclasses.field(default_factory=list)    # a package test's lines
    tail: list = dataclasses.field(default_factory=list)     # the last lines it printed


# How many of the console's last lines a run that timed out shows.
LAST_LINES = 20

# Where the image holds a package's own tests, which print lines of their
# own and pass by their exit status.
PACKAGE_TESTS = PACKAGE_TEST_FOLDER + "/"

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
        current.tail = (current.tail + [line])[-LAST_LINES:]
        if current.path.startswith(PACKAGE_TESTS):
            current.lines.append(line)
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


def report(arch, build, suite, booted, binaries, notes, package, fallback, timeout, named=()):
    """Prints what a boot (a machine.Boot) found and returns whether it
    failed, and the summary of it. Each test that `named` names must have
    run and passed, but for a confinement test that skipped for want of a
    strace, which the summary's strace entry then explains: the test gives
    the very reason that the runner found and handed it."""
    lines, marks, elapsed = booted.lines, booted.marks, booted.elapsed
    kvm, how, log_path = booted.kvm, booted.how, booted.log_path
    results = parse(lines)
    kernel_line = next((line[len("@@ kernel "):] for line in lines
                        if line.startswith("@@ kernel ")), "unknown")
    memory_line = next((line[len("@@ memory "):] for line in lines
                        if line.startswith("@@ memory ")), "unknown")

    problems = []
    if "start" not in marks:
        problems.append("init never started")
    elif "done" not in marks and elapsed < timeout:
        problems.append("the machine stopped before init said it was done")
    elif "done" not in marks:
        problems.append(f"timed out after {timeout} s; the console's last lines:")
        problems += [f"  {line}" for line in lines[-LAST_LINES:]]
    ran = {result.path for result in results}
    problems += [f"{path} never ran" for path in binaries if path not in ran]
    say(f"{arch}: kernel {kernel_line}, memory {memory_line}")
    if "start" in marks:
        say(f"{arch}: booted in {marks['start']:.1f} s{how}, tests ran "
            f"{marks.get('done', elapsed) - marks['start']:.1f} s")
    for note in notes:
        say(f"{arch}: {note}")
    totals = [0, 0, 0]
    package_tests = {}
    for result in [result for result in results if result.path.startswith(PACKAGE_TESTS)]:
        name = result.path[len(PACKAGE_TESTS):]
        passed = result.ending.startswith("exit 0 ")
        package_tests[name] = "passed" if passed else f"FAILED ({result.ending})"
        say(f"  the package's test {name}: {package_tests[name]}")
        if not passed:
            problems.append(f"the package's test {name} ended: {result.ending}")
            for line in result.lines:
                say(f"      {line}")
    outside = []
    for result in [result for result in results if not result.path.startswith(PACKAGE_TESTS)]:
        name = os.path.relpath(result.path, build)
        if named and not (result.passed or result.skipped or result.failed) and \
                result.ending.startswith("exit 0 "):
            # A binary of which the set names no test ran none, as it should.
            outside.append(name)
            say(f"  {name}: not in the set, none of its tests named ({result.ending})")
            continue
        say(f"  {name}: {len(result.passed)} passed, {len(result.skipped)} skipped, "
            f"{len(result.failed)} failed ({result.ending})")
        totals = [totals[0] + len(result.passed), totals[1] + len(result.skipped),
                  totals[2] + len(result.failed)]
        if result.ending.startswith("timeout "):
            problems.append(f"{name} timed out {result.ending[len('timeout '):]}; "
                            "its last lines:")
            problems += [f"  {line}" for line in result.tail]
        elif not result.ending.startswith("exit 0 "):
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
    passed = {test for result in results for test in result.passed}
    skipped = {test: reason for result in results for test, reason in result.skipped}
    failed_tests = {test for result in results for test in result.failed}
    without_strace = next((note for note in notes if note.startswith(STRACE_NOTE)), None)
    for test in named:
        if test in passed or test in failed_tests:
            continue
        if without_strace and skipped.get(test) == without_strace[len(STRACE_NOTE):]:
            continue
        problems.append(f"the test set names {test}, which "
                        + (f"skipped: {skipped[test]}" if test in skipped else "did not run"))
    say(f"{arch}: {totals[0]} passed, {totals[1]} skipped, {totals[2]} failed "
        f"(console in {os.path.relpath(log_path)})")
    for problem in problems:
        say(f"{arch}: FAILED: {problem}")
    summary = {
        "arch": arch, "suite": suite, "kernel_package": package,
        "kernel_fallback": bool(fallback),
        "kernel": kernel_line, "accelerated": kvm,
        "boot_seconds": round(marks["start"], 1) if "start" in marks else None,
        "test_seconds": round(marks.get("done", elapsed) - marks["start"], 1)
                        if "start" in marks else None,
        "passed": [test for result in results for test in result.passed],
        "skipped": [list(skip) for result in results for skip in result.skipped],
        "failed": {test: lines for result in results for test, lines in result.output.items()},
        "package_tests": package_tests, "notes": notes, "problems": problems,
        "not_in_set": outside,
        "without_strace": without_strace,
    }
    return bool(problems or totals[2]), summary


def write_summary(path, summary, failed, boots):
    """Writes the summary of a run of `boots` boots to path, as JSON."""
    # The summary is the last boot's; it names an earlier one that failed.
    summary["problems"] += [f"boot {number} of {boots} failed" for number in failed
                            if number != boots]
    with open(path, "w", encoding="utf-8") as out:
        json.dump(summary, out, indent=1)
