#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""The pipeline's shape, read from .gitlab-ci.yml: its one reader, for every script.

    .ci/pipeline.py jobs                every job's name, as the engine names it
    .ci/pipeline.py cells [RELEASE...]  a cell a line: RELEASE ARCH TESTS
    .ci/pipeline.py release RELEASE     the release's facts, as shell assignments
    .ci/pipeline.py releases            a release a line: its codename and its name
    .ci/pipeline.py lanes               the jobs as one engine should run them, a lane a line"""
import functools
import itertools
import pathlib
import shlex
import sys

import yaml

FILE = pathlib.Path(__file__).resolve().parent.parent / ".gitlab-ci.yml"
GLOBAL = {"stages", "default", "variables", "include", "workflow", "image", "services", "cache"}  # no jobs

@functools.cache
def data():
    return yaml.safe_load(FILE.read_text())

def merged(base, over):
    """`over` merged into `base` as GitLab merges `extends`: hashes key by key, anything else replaced."""
    if isinstance(base, dict) and isinstance(over, dict):
        return {**base, **{key: merged(base[key], value) if key in base else value for key, value in over.items()}}
    return over

def resolve(name, seen=()):
    if name in seen:
        raise ValueError(f"{name} extends itself")
    job, out = data()[name], {}
    parents = job.get("extends", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        out = merged(out, resolve(parent, seen + (name,)))
    return merged(out, {k: v for k, v in job.items() if k != "extends"})

def bases():
    """Each job as the file names it, with its extends merged in, in the file's order."""
    return [(base, resolve(base)) for base in data() if base not in GLOBAL and not base.startswith(".")]

def jobs():
    """Every job: (name, base name, variables), in the file's order; a `parallel: matrix` gives one
    for each combination of its values, named "JOB: [VALUE,VALUE]"."""
    for base, job in bases():
        variables = {k: str(v) for k, v in job.get("variables", {}).items()}
        matrix = job["parallel"].get("matrix") if isinstance(job.get("parallel"), dict) else None
        if not matrix:
            yield base, base, variables
        for entry in matrix or []:
            for chosen in itertools.product(*[v if isinstance(v, list) else [v] for v in entry.values()]):
                chosen = dict(zip(entry, (str(v) for v in chosen)))
                yield f"{base}: [{','.join(chosen.values())}]", base, {**variables, **chosen}

def cells(releases=()):
    """The release x architecture matrix: (release, arch, tests) a cell."""
    return [(v["RELEASE"], v["ARCH"], v["TESTS"]) for _, base, v in jobs()
            if base.startswith("cell-") and (not releases or v["RELEASE"] in releases)]

def releases():
    """Every release's facts: the variables of each hidden job that names a RELEASE, in the file's order."""
    return [{k: str(v) for k, v in job["variables"].items()} for base, job in data().items()
            if base.startswith(".") and isinstance(job, dict) and "RELEASE" in job.get("variables", {})]

def release(name):
    """The facts of a release, named by its codename (sid) or its name in the docs (unstable, Debian 13)."""
    for facts in releases():
        if name in (facts["RELEASE"], facts.get("RELEASE_NAME")):
            return facts
    raise KeyError(name)

def graph():
    """Each job's base name: its stage's index and the base names it needs, or None where it
    names no needs and so waits for every earlier stage."""
    stages = data().get("stages", ["build", "test", "deploy"])
    return {base: (stages.index(job.get("stage", "test")), None if job.get("needs") is None else
                   [n["job"] if isinstance(n, dict) else n for n in job["needs"]]) for base, job in bases()}

def lanes():
    """The jobs split into lanes that share no need, base names in the file's order: one of
    every job that needs nothing and is needed by none, one for each group that `needs` ties
    together, then one each, by stage, for the jobs past the first stage that name no needs."""
    shape = graph()
    after = [base for base, (stage, needs) in shape.items() if needs is None and stage != 0]
    group = {base: base for base in shape if base not in after}
    def root(base):
        return base if group[base] == base else root(group[base])
    for base in group:
        for need in shape[base][1] or []:
            group[root(base)] = root(need)
    members = {}
    for base in group:
        members.setdefault(root(base), []).append(base)
    alone = [m[0] for m in members.values() if len(m) == 1]
    out = ([alone] if alone else []) + [m for m in members.values() if len(m) > 1]
    return out + [[base] for base in sorted(after, key=lambda base: shape[base][0])]

def main(argv):
    if argv == ["jobs"]:
        lines = [name for name, _, _ in jobs()]
    elif argv[:1] == ["cells"]:
        lines = [" ".join(cell) for cell in cells(argv[1:])]
        if not lines:
            print(f"no cells of {' '.join(argv[1:])} in .gitlab-ci.yml", file=sys.stderr)
            return 2
    elif argv[:1] == ["release"] and len(argv) == 2:
        try:
            lines = [f"{key}={shlex.quote(value)}" for key, value in release(argv[1]).items()]
        except KeyError:
            names = ", ".join(f"{r['RELEASE']} ({r['RELEASE_NAME']})" for r in releases())
            print(f"no release {argv[1]} in .gitlab-ci.yml; the releases: {names}", file=sys.stderr)
            return 2
    elif argv == ["releases"]:
        lines = [f"{facts['RELEASE']} {facts['RELEASE_NAME']}" for facts in releases()]
    elif argv == ["lanes"]:
        lines = [" ".join(lane) for lane in lanes()]
    else:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    for line in lines:
        print(line)
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
