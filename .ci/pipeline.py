#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""The pipeline's shape, read from .gitlab-ci.yml: its one reader, for
every script that needs to know which jobs and cells there are or what a
release is.

    .ci/pipeline.py jobs                every job's name, as the engine names it
    .ci/pipeline.py cells [RELEASE...]  a cell a line: RELEASE ARCH TESTS
    .ci/pipeline.py release RELEASE     the release's facts, as shell assignments
    .ci/pipeline.py releases            a release a line: its codename and its name
    .ci/pipeline.py lanes               the jobs as one engine should run them, a lane a line

A job's `extends` are merged in as GitLab merges them (hashes key by key,
anything else replaced), and a `parallel: matrix` gives a job for each
combination of its values, named "JOB: [VALUE,VALUE]" in the order of the
matrix's keys. The cells are the jobs named cell-RELEASE; a release's facts
are the variables of the hidden job that names it (.bookworm), and it is
named by its codename or by its name in the docs (RELEASE_NAME).
"""
import itertools
import pathlib
import shlex
import sys

import yaml

FILE = pathlib.Path(__file__).resolve().parent.parent / ".gitlab-ci.yml"
# Keys of the file that are no jobs.
GLOBAL = {"stages", "default", "variables", "include", "workflow", "image", "services", "cache"}


def merged(base, over):
    if isinstance(base, dict) and isinstance(over, dict):
        out = dict(base)
        for key, value in over.items():
            out[key] = merged(base[key], value) if key in base else value
        return out
    return over


def resolve(data, name, seen=()):
    job = data[name]
    if name in seen:
        raise ValueError(f"{name} extends itself")
    parents = job.get("extends", [])
    out = {}
    for parent in [parents] if isinstance(parents, str) else parents:
        out = merged(out, resolve(data, parent, seen + (name,)))
    return merged(out, {k: v for k, v in job.items() if k != "extends"})


def combinations(matrix):
    for entry in matrix:
        keys = list(entry)
        values = [v if isinstance(v, list) else [v] for v in entry.values()]
        for chosen in itertools.product(*values):
            yield dict(zip(keys, (str(v) for v in chosen)))


def jobs(path=FILE):
    """Every job of the pipeline: (name, base name, variables), in the file's order."""
    data = yaml.safe_load(pathlib.Path(path).read_text())
    for base in data:
        if base in GLOBAL or base.startswith("."):
            continue
        job = resolve(data, base)
        variables = {k: str(v) for k, v in job.get("variables", {}).items()}
        matrix = (job.get("parallel") or {}).get("matrix") if isinstance(job.get("parallel"), dict) else None
        if not matrix:
            yield base, base, variables
            continue
        for chosen in combinations(matrix):
            yield f"{base}: [{','.join(chosen.values())}]", base, {**variables, **chosen}


def cells(releases=(), path=FILE):
    """The release x architecture matrix: (release, arch, tests) a cell."""
    for _, base, variables in jobs(path):
        if base.startswith("cell-") and (not releases or variables["RELEASE"] in releases):
            yield variables["RELEASE"], variables["ARCH"], variables["TESTS"]


def releases(path=FILE):
    """Every release's facts, in the file's order: the variables of each
    hidden job that names a RELEASE."""
    data = yaml.safe_load(pathlib.Path(path).read_text())
    for base, job in data.items():
        variables = job.get("variables", {}) if base.startswith(".") and isinstance(job, dict) else {}
        if "RELEASE" in variables:
            yield {k: str(v) for k, v in variables.items()}


def release(name, path=FILE):
    """The facts of a release, named by its codename (sid) or by the name
    the docs give it (unstable, Debian 13)."""
    for facts in releases(path):
        if name in (facts["RELEASE"], facts.get("RELEASE_NAME")):
            return facts
    raise KeyError(name)


def graph(path=FILE):
    """Each job's base name: its stage's index and the base names it needs,
    or None where it names no needs and so waits for every earlier stage."""
    data = yaml.safe_load(pathlib.Path(path).read_text())
    stages = data.get("stages", ["build", "test", "deploy"])
    out = {}
    for base in data:
        if base in GLOBAL or base.startswith("."):
            continue
        job = resolve(data, base)
        needs = job.get("needs")
        if needs is not None:
            needs = [n["job"] if isinstance(n, dict) else n for n in needs]
        out[base] = (stages.index(job.get("stage", "test")), needs)
    return out


def lanes(path=FILE):
    """The jobs split into lanes that share no need: the groups of jobs that
    `needs` ties together, and one lane of every job that needs nothing and
    is needed by none; then, a lane each in the order of their stages, the
    jobs that name no needs past the first stage and so wait for every
    stage before their own. Base names, each lane in the file's order."""
    shape = graph(path)
    after = [base for base, (stage, needs) in shape.items() if needs is None and stage != 0]
    group = {base: base for base in shape if base not in after}

    def root(base):
        while group[base] != base:
            base = group[base]
        return base
    for base in group:
        for need in shape[base][1] or []:
            group[root(base)] = root(need)
    members = {}
    for base in group:
        members.setdefault(root(base), []).append(base)
    alone = [m[0] for m in members.values() if len(m) == 1]
    out = [m for m in members.values() if len(m) > 1]
    if alone:
        out.insert(0, alone)
    after.sort(key=lambda base: shape[base][0])
    return out + [[base] for base in after]


def main(argv):
    if argv[:1] == ["jobs"] and len(argv) == 1:
        for name, _, _ in jobs():
            print(name)
    elif argv[:1] == ["cells"]:
        found = list(cells(argv[1:]))
        if not found:
            print(f"no cells of {' '.join(argv[1:])} in .gitlab-ci.yml", file=sys.stderr)
            return 2
        for cell in found:
            print(*cell)
    elif argv[:1] == ["release"] and len(argv) == 2:
        try:
            facts = release(argv[1])
        except KeyError:
            names = ", ".join(f"{r['RELEASE']} ({r['RELEASE_NAME']})" for r in releases())
            print(f"no release {argv[1]} in .gitlab-ci.yml; the releases: {names}", file=sys.stderr)
            return 2
        for key, value in facts.items():
            print(f"{key}={shlex.quote(value)}")
    elif argv == ["releases"]:
        for facts in releases():
            print(facts["RELEASE"], facts["RELEASE_NAME"])
    elif argv == ["lanes"]:
        for lane in lanes():
            print(*lane)
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
