# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""The guest's image: a build's executables for the target found by their
ELF headers, the libraries and interpreter each needs taken from the
release's own packages for the architecture where they are installed (else
from the cross compiler's folder) and from strace's, init.c built for the
target, and all of it written as the gzip-compressed cpio archive that the
kernel unpacks as its root (Image, make_image); which package each library
came from; and whether Debian's strace runs on the guest's C library."""
import glob
import gzip
import os
import re
import stat
import subprocess

from archive import shell_of, strace_of
from common import fail, run

HERE = os.path.dirname(os.path.abspath(__file__))

ELF_MAGIC = b"\x7fELF"
# How the note on a guest without strace begins; the reason follows it.
STRACE_NOTE = "without strace: "


def elf_machine(path):
    """The ELF header's class, byte order and machine, or None for another file."""
    try:
        with open(path, "rb") as file:
            head = file.read(20)
    except OSError:
        return None
    if len(head) < 20 or not head.startswith(ELF_MAGIC):
        return None
    order = "little" if head[5] == 1 else "big"
    return head[4], head[5], int.from_bytes(head[18:20], order)


def executables(build, machine):
    """The build's executables for the target whose ELF class, byte order
    and machine `machine` gives, which of them are GoogleTest binaries
    (those that take --gtest_list_tests), and the executables of another
    machine, which the image leaves out (a tool the build ran on the host).
    The others are the programs that the tests start by the paths the build
    gave them; they are taken whole, since a compiler may put such a path
    together from pieces where no scan of the binary finds it."""
    found, tests, foreign = [], [], []
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = sorted(name for name in subfolders
                               if name not in ("CMakeFiles", "kernel-run", "googletest"))
        for name in sorted(files):
            path = os.path.join(folder, name)
            kind = elf_machine(path) if os.access(path, os.X_OK) else None
            if kind is None:
                continue
            if kind != machine:
                foreign.append(path)
                continue
            found.append(path)
            with open(path, "rb") as file:
                if b"gtest_list_tests" in file.read():
                    tests.append(path)
    return found, tests, foreign


def needs(path):
    """The libraries an ELF file names as needed, and its interpreter."""
    dynamic = run(["readelf", "-dW", path])
    headers = run(["readelf", "-lW", path])
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
    interpreter = re.findall(r"Requesting program interpreter: ([^]]+)\]", headers)
    return needed, interpreter[0] if interpreter else None


def version_needs(path):
    """The symbol versions an ELF file needs, by library."""
    wanted = {}
    library = None
    for line in run(["readelf", "-VW", path]).splitlines():
        match = re.search(r"File: (\S+)\s+Cnt:", line)
        if match:
            library = match.group(1)
            continue
        match = re.search(r"Name: (\S+)\s+Flags:", line)
        if match and library:
            wanted.setdefault(library, set()).add(match.group(1))
    return wanted


def version_definitions(path):
    return set(re.findall(r"Name: (\S+)$", run(["readelf", "-VW", path]), re.MULTILINE))


class Image:
    """The files of the initramfs: path in the image -> (source file, mode),
    or a folder or device."""

    def __init__(self, library_folders):
        self.entries = {}
        self.library_folders = library_folders
        self.libraries = {}  # name in the image -> the file it was taken from

    def folder(self, path, mode=0o755):
        parts = path.strip("/").split("/")
        for depth in range(1, len(parts)):
            self.entries.setdefault("/".join(parts[:depth]), ("folder", 0o755))
        self.entries["/".join(parts)] = ("folder", mode)

    def file(self, path, source, mode=None):
        path = path.strip("/")
        parent = os.path.dirname(path)
        if parent and parent not in self.entries:
            self.folder(parent)
        if mode is None:
            mode = 0o755 if os.access(source, os.X_OK) else 0o644
        self.entries[path] = ("file", os.path.realpath(source), mode)

    def device(self, path, major, minor):
        self.entries[path.strip("/")] = ("device", major, minor)

    def link(self, path, target):
        self.entries[path.strip("/")] = ("link", target)

    def find_library(self, name):
        for folder in self.library_folders:
            candidate = os.path.join(folder, name)
            if os.path.exists(candidate):
                return candidate
        return None

    def executable(self, path, source):
        """An ELF file with the libraries and interpreter it needs; the names
        of libraries that none of the folders holds."""
        self.file(path, source)
        missing, queue, seen = [], [source], set()
        while queue:
            current = queue.pop()
            needed, interpreter = needs(current)
            if interpreter and interpreter.strip("/") not in self.entries:
                found = self.find_library(os.path.basename(interpreter))
                if found is None:
                    missing.append(interpreter)
                else:
                    self.file(interpreter, found, 0o755)
                    self.libraries[os.path.basename(interpreter)] = found
            for name in needed:
                if name in seen:
                    continue
                seen.add(name)
                found = self.find_library(name)
                if found is None:
                    missing.append(name)
                    continue
                if f"lib/{name}" not in self.entries:
                    self.file(f"/lib/{name}", found, 0o755)
                    self.libraries[name] = found
                queue.append(found)
        return missing

    def write(self, path):
        """Writes the image as a gzip-compressed cpio archive (newc)."""
        with open(path, "wb") as file, \
                gzip.GzipFile(fileobj=file, mode="wb", compresslevel=6, mtime=0) as archive:
            for number, name in enumerate(sorted(self.entries), start=1):
                entry = self.entries[name]
                data, rdev = b"", (0, 0)
                if entry[0] == "folder":
                    mode, links = stat.S_IFDIR | entry[1], 2
                elif entry[0] == "device":
                    mode, links, rdev = stat.S_IFCHR | 0o600, 1, (entry[1], entry[2])
                elif entry[0] == "link":
                    data, mode, links = entry[1].encode(), stat.S_IFLNK | 0o777, 1
                else:
                    with open(entry[1], "rb") as source:
                        data = source.read()
                    mode, links = stat.S_IFREG | entry[2], 1
                archive.write(cpio_header(name, number, mode, links, len(data), rdev))
                archive.write(data + b"\0" * (-len(data) % 4))
            archive.write(cpio_header("TRAILER!!!", 0, 0, 1, 0, (0, 0)))


def cpio_header(name, number, mode, links, size, rdev):
    encoded = name.encode() + b"\0"
    fields = [number, mode, 0, 0, links, 0, size, 0, 0, rdev[0], rdev[1], len(encoded), 0]
    header = b"070701" + b"".join(b"%08x" % field for field in fields) + encoded
    return header + b"\0" * (-len(header) % 4)


def mounted_by_init():
    """The folders on which init.c mounts a file system, read from it."""
    with open(os.path.join(HERE, "init.c"), encoding="utf-8") as source:
        return re.findall(r'mount_or_say\("[^"]*", "(/[^"]*)"', source.read())


def hidden_by_mounts(paths):
    """Those of `paths` that a file system which init mounts would hide."""
    mounts = mounted_by_init()
    return sorted(path for path in paths
                  if any(path == mount or path.startswith(mount.rstrip("/") + "/")
                         for mount in mounts))


def build_init(target, cache):
    source = os.path.join(HERE, "init.c")
    init = os.path.join(cache, f"init-{target.triple}")
    if not os.path.exists(init) or os.path.getmtime(init) < os.path.getmtime(source):
        run([f"{target.triple}-gcc", "-std=c11", "-static", "-Os", "-Wall", "-Wextra",
             "-Wpedantic", "-Werror", "-o", init, source])
    return init


def strace_usable(strace_root, image):
    """Why the strace of that folder cannot run on the guest's libraries, or
    None when it can."""
    binary = os.path.join(strace_root, "usr", "bin", "strace")
    for library, versions in version_needs(binary).items():
        found = image.find_library(library)
        if found is None:
            return f"it needs {library}, which no folder holds"
        lacking = versions - version_definitions(found)
        if lacking:
            return f"it needs {', '.join(sorted(lacking))} of {library}, newer than {found}"
    return None


def strace_needs(strace_root):
    """The C library that Debian's strace of that folder depends on, as its
    package says ("libc6 (>= 2.41)"), or None."""
    debs = glob.glob(os.path.join(os.path.dirname(strace_root), "debs", "strace_*.deb"))
    depends = run(["dpkg-deb", "-f", debs[0], "Depends"]) if debs else ""
    match = re.search(r"\blibc6 \(>= ([^)]+)\)", depends)
    return f"libc6 (>= {match.group(1)})" if match else None


def owners(paths):
    """The installed package, as "NAME:ARCH VERSION", that each of `paths`
    belongs to, by dpkg's own records; None for a path that no installed
    package holds (one of strace's, which the runner fetches). Where /lib
    is a link to /usr/lib, dpkg knows a file by the path its package names,
    which may be either."""
    def aliases(path):
        if path.startswith("/usr/lib/"):
            return [path, path[len("/usr"):]]
        if path.startswith("/lib/"):
            return [path, "/usr" + path]
        return [path]
    asked = sorted({alias for path in paths for alias in aliases(path)})
    if not asked:
        return {}
    listed = subprocess.run(["dpkg-query", "-S", *asked], check=False, text=True,
                            capture_output=True).stdout
    package_of = {}
    for line in listed.splitlines():
        packages, _, path = line.partition(": ")
        if path and "diversion" not in packages:
            package_of[path] = packages.split(",")[0].strip()
    names = sorted(set(package_of.values()))
    versions = dict(line.split(" ", 1) for line in subprocess.run(
        ["dpkg-query", "-W", "-f", "${binary:Package} ${Version}\n", *names], check=False,
        text=True, capture_output=True).stdout.splitlines() if " " in line) if names else {}
    found = {}
    for path in paths:
        package = next((package_of[alias] for alias in aliases(path) if alias in package_of),
                       None)
        if package is not None and ":" not in package:
            # dpkg names a package of the machine's own architecture bare.
            package = next((name for name in versions if name.split(":")[0] == package),
                           package)
        found[path] = f"{package} {versions.get(package, '?')}" if package else None
    return found


def c_library(libraries):
    """The package and version of the C library among `libraries` (name ->
    "NAME:ARCH VERSION" or None), as "NAME VERSION"."""
    owner = libraries.get("libc.so.6")
    if not owner:
        return None
    package, version = owner.split(" ", 1)
    return f"{package.split(':')[0]} {version}"


# The package's own tests that a guest runs against the programs of its
# .deb, and the tools they call, which busybox provides.
PACKAGE_TESTS = ("dialogue", "confinement")
PACKAGE_TEST_FOLDER = "/autopkgtest"
SHELL_TOOLS = ("sh", "cat", "grep", "mkfifo", "mktemp", "od", "printf", "rm", "sed", "sleep")


def add_package(image, deb, shell, cache):
    """The programs of a binary package at the paths it installs them to,
    busybox as the shell, and the package's tests, each behind a script
    that gives it the folder autopkgtest would; returns what init is to run
    and the package's name, version, architecture and size."""
    root = os.path.join(cache, "package-root")
    if os.path.exists(root):
        run(["rm", "-rf", root])
    run(["dpkg-deb", "-x", deb, root])
    fields = package_fields(deb)
    missing = []
    for path in sorted(glob.glob(os.path.join(root, "usr", "bin", "*"))):
        missing += image.executable("/usr/bin/" + os.path.basename(path), path)
    if missing:
        fail(f"the package's programs need {', '.join(sorted(set(missing)))}, which no folder holds")
    image.file("/bin/busybox", shell, 0o755)
    for tool in SHELL_TOOLS:
        image.link(f"/bin/{tool}", "busybox")
    # The tests ask dpkg for the installed version, which the guest has no
    # dpkg to answer: this says what the .deb says.
    query = os.path.join(cache, "dpkg-query")
    with open(query, "w", encoding="utf-8") as script:
        script.write(f"#!/bin/sh\nprintf '%s' '{fields['Version']}'\n")
    image.file("/usr/bin/dpkg-query", query, 0o755)
    source = os.path.join(HERE, "..", "..", "debian", "tests")
    runs = []
    for name in PACKAGE_TESTS:
        image.file(f"{PACKAGE_TEST_FOLDER}/tests/{name}", os.path.join(source, name), 0o755)
        wrapper = os.path.join(cache, f"autopkgtest-{name}")
        with open(wrapper, "w", encoding="utf-8") as script:
            script.write("#!/bin/sh\nAUTOPKGTEST_TMP=$(mktemp -d) && export AUTOPKGTEST_TMP &&\n"
                         f"exec sh {PACKAGE_TEST_FOLDER}/tests/{name}\n")
        image.file(f"{PACKAGE_TEST_FOLDER}/{name}", wrapper, 0o755)
        runs.append(f"{PACKAGE_TEST_FOLDER}/{name}")
    return runs, fields


def package_fields(deb):
    """A binary package's name, version and architecture, and its size."""
    fields = {name: run(["dpkg-deb", "-f", deb, name]).strip()
              for name in ("Package", "Version", "Architecture")}
    return {**fields, "Size": os.path.getsize(deb)}


def make_image(target, build, cache, downloads, archive, with_strace, gtest_filter=None,
               package=None):
    # The release's own libraries for the architecture, as a user's system
    # installs them (libc6:ARCH and the rest, in the multiarch folders), come
    # before the cross compiler's copies of them, which are other builds of
    # the same sources: the confinement must allow what the user's C
    # library calls.
    sysroot = f"/usr/{target.triple}"
    folders = [os.path.join("/lib", target.multiarch), os.path.join("/usr/lib", target.multiarch),
               os.path.join(sysroot, "lib"), os.path.join(sysroot, "lib64")]
    strace_root = strace_of(target, downloads, archive) if with_strace else None
    if strace_root:
        for pattern in ("lib", "lib/*-linux-*", "usr/lib", "usr/lib/*-linux-*"):
            folders += sorted(glob.glob(os.path.join(strace_root, pattern)))
    image = Image(folders)
    for path in ("/proc", "/sys", "/dev", "/usr/bin"):
        image.folder(path)
    image.folder("/tmp", 0o1777)
    image.device("/dev/console", 5, 1)
    init = build_init(target, cache)
    image.file("/init", init, 0o755)

    found, binaries, foreign = executables(build, elf_machine(init))
    if not binaries:
        fail(f"{build} holds no GoogleTest binary for {target.arch}; build it first")
    hidden = hidden_by_mounts(found)
    if hidden:
        fail(f"init mounts a file system over {', '.join(hidden)}, which the tests need")
    missing = []
    for path in found:
        missing += image.executable(path, path)
    programs = sorted(set(found) - set(binaries))
    if missing:
        fail(f"no library {', '.join(sorted(set(missing)))} in {', '.join(folders)}")

    notes = [f"left out, built for another machine: {os.path.relpath(path, build)}"
             for path in foreign]
    without_strace = None
    if strace_root:
        why_not = strace_usable(strace_root, image)
        if why_not is None:
            lacking = image.executable("/usr/bin/strace",
                                       os.path.join(strace_root, "usr", "bin", "strace"))
            why_not = f"it needs {', '.join(lacking)}, which no folder holds" if lacking else None
        if why_not:
            image.entries.pop("usr/bin/strace", None)
            without_strace = (f"Debian's strace for {target.arch} ({target.suite}) "
                              f"cannot run here: {why_not}")
    else:
        without_strace = "strace was left out, as asked"
    if without_strace:
        # The note says why, and so do the tests that trace, which init
        # hands the reason to (ZAHLEN_WITHOUT_STRACE).
        notes.append(STRACE_NOTE + without_strace)
        reason_path = os.path.join(cache, "without-strace")
        with open(reason_path, "w", encoding="utf-8") as reason:
            reason.write(without_strace + "\n")
        image.file("/without-strace", reason_path, 0o644)

    runs, fields = [], None
    if package:
        runs, fields = add_package(image, package, shell_of(target, downloads, archive), cache)
    list_path = os.path.join(cache, "test-binaries")
    with open(list_path, "w", encoding="utf-8") as listing:
        listing.write("".join(path + "\n" for path in binaries + runs))
    image.file("/test-binaries", list_path, 0o644)
    if gtest_filter:
        filter_path = os.path.join(cache, "gtest-filter")
        with open(filter_path, "w", encoding="utf-8") as listing:
            listing.write(gtest_filter + "\n")
        image.file("/gtest-filter", filter_path, 0o644)
    initramfs = os.path.join(cache, "initramfs.cpio.gz")
    image.write(initramfs)
    taken = {name: path for name, path in image.libraries.items()
             if not (strace_root and path.startswith(strace_root))}
    owner = owners(list(taken.values()))
    libraries = {name: owner[path] or f"{path}, of no installed package"
                 for name, path in sorted(taken.items())}
    facts = {"libraries": libraries, "c_library": c_library(libraries),
             "strace_needs": strace_needs(strace_root) if strace_root else None}
    return initramfs, binaries, programs, notes, runs, fields, facts
