# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""The Debian archive as the kernel runner fetches from it: the archive as
the host's apt names it (mirror), whether it serves a file (served_at),
apt-get and apt-cache with a state of their own for one architecture and
suite (Apt), and the kernels and strace packages and the guest's shell
fetched through them, checked against the archive's signed indexes and
unpacked into a cache, never installed. The cache may be shared by several
runs: each takes a lock for what it fetches, and reuses a package while its
checksum still matches the archive's index."""
import contextlib
import dataclasses
import fcntl
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import urllib.error
import urllib.request

from common import fail, run, say

# What the cross compiler's folder already holds, taken from there rather
# than from a package of the archive.
SYSROOT_PACKAGES = {"libc6", "libgcc-s1", "libstdc++6", "libc6-dev"}


@contextlib.contextmanager
def locked(folder):
    """Holds folder/.lock, so that runs sharing a cache fetch each thing once."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".lock"), "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


# The keyring of Debian's archive, as debian-archive-keyring installs it;
# where it is missing, apt checks the indexes with the keys it trusts.
DEBIAN_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def host_codename():
    with open("/etc/os-release", encoding="utf-8") as release:
        for line in release:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    fail("/etc/os-release names no VERSION_CODENAME; is this Debian?")
    return None


def mirror():
    """The URI of the Debian archive that the host's apt takes its own
    release from, as apt itself answers: of the indexes it has fetched, the
    main component of a release that Debian signs as its archive (Origin
    and Label "Debian": not its security archive, not another vendor's,
    whatever a suite may be called), not an -updates or -backports suite,
    the host's own release first. Unstable's os-release names the release
    to come, while its apt names sid."""
    listed = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(CODENAME)",
         "Created-By: Packages", "Origin: Debian", "Label: Debian", "Component: main"],
        check=False, text=True, capture_output=True).stdout.split("\n")
    found = {}
    for line in listed:
        words = line.split()
        if len(words) == 3 and "-" not in words[1]:
            found.setdefault(words[1], words[0])
            found.setdefault(words[2], words[0])
    codename = host_codename()
    for wanted in (codename, "sid"):
        if wanted in found:
            return found[wanted]
    if found:
        return next(iter(found.values()))
    fail("apt names no index of Debian's own archive here: run apt-get update, "
         "with a source of Debian's archive among apt's sources")
    return None


def debian_archive(uri=None):
    """The archive to fetch from, `uri` or the host's (mirror()), and the
    keyring it is checked with (None: the keys apt trusts)."""
    return uri or mirror(), DEBIAN_KEYRING if os.path.exists(DEBIAN_KEYRING) else None


class Unfetchable(Exception):
    """What apt said when it could not fetch a package that the index names."""


class Unanswered(Exception):
    """Why the archive could not say whether it serves a file."""


def served_at(uri, timeout=120):
    """Whether a server holds the file at uri, by a HEAD request. Only a 404
    or 410 answers no: any other answer (a busy or failing server, a limit
    on requests) or none at all says nothing of the file, and Unanswered
    says why."""
    try:
        with urllib.request.urlopen(urllib.request.Request(uri, method="HEAD"),
                                    timeout=timeout):
            return True
    except urllib.error.HTTPError as error:
        if error.code in (404, 410):
            return False
        raise Unanswered(f"{uri}: HTTP {error.code} {error.reason}") from error
    except OSError as error:
        raise Unanswered(f"{uri}: {error}") from error


def write_once(path, text, folder):
    """Writes text to path under folder's lock, and only where the file
    holds something else, by renaming a whole new file over it: another
    process reading it, as apt-get update does, sees the old file or the
    new one, never a part."""
    with locked(folder):
        try:
            with open(path, encoding="utf-8") as current:
                if current.read() == text:
                    return
        except FileNotFoundError:
            pass
        with open(f"{path}.{os.getpid()}", "w", encoding="utf-8") as new:
            new.write(text)
        os.replace(f"{path}.{os.getpid()}", path)


class Apt:
    """apt-get and apt-cache for one architecture and suite, with a
    configuration and state of their own: the host's packages, lists and
    architectures stay as they are."""

    def __init__(self, folder, arch, suite, archive):
        self.folder, self.arch = folder, arch
        uri, signed_by = archive
        os.makedirs(os.path.join(folder, "lists", "partial"), exist_ok=True)
        os.makedirs(os.path.join(folder, "archives", "partial"), exist_ok=True)
        os.makedirs(os.path.join(folder, "empty"), exist_ok=True)
        os.makedirs(os.path.join(folder, "cache"), exist_ok=True)
        status = os.path.join(folder, "status")
        if not os.path.exists(status):
            open(status, "w", encoding="utf-8").close()
        keyring = f" [signed-by={signed_by}]" if signed_by else ""
        write_once(os.path.join(folder, "sources.list"), f"deb{keyring} {uri} {suite} main\n",
                   folder)
        empty = os.path.join(folder, "empty")
        self.options = [
            "-q",
            "-o", f"Dir::Etc::SourceList={folder}/sources.list",
            "-o", f"Dir::Etc::SourceParts={empty}",
            "-o", f"Dir::Etc::Preferences={empty}/preferences",
            "-o", f"Dir::Etc::PreferencesParts={empty}",
            "-o", f"Dir::State::Lists={folder}/lists",
            "-o", f"Dir::State::status={status}",
            "-o", f"Dir::State::extended_states={folder}/extended_states",
            "-o", f"Dir::Cache={folder}/cache",
            # apt's binary cache of the lists, which a machine's own
            # configuration may switch off (container images do): without
            # it each apt-cache call parses every list anew, a second and
            # more of processor time, several times a cell.
            "-o", "Dir::Cache::pkgcache=pkgcache.bin",
            "-o", "Dir::Cache::srcpkgcache=",
            "-o", f"Dir::Cache::archives={folder}/archives",
            "-o", f"APT::Architecture={arch}",
            "-o", f"APT::Architectures::={arch}",
            "-o", "Acquire::Languages=none",
        ]
        if os.geteuid() == 0:
            # The folders are the caller's, which apt's download user may
            # not write to; apt would fall back to root with a warning.
            self.options += ["-o", "APT::Sandbox::User=root"]
        self.updated = False
        self.records = {}

    def update(self):
        if not self.updated:
            with locked(self.folder):
                run(["apt-get", *self.options, "update"])
            self.updated = True

    def field(self, package, name):
        """A field of the candidate version's record, as the lists said when
        this run first asked for the package."""
        self.update()
        if package not in self.records:
            # Another run's update may rewrite the lists and the cache that
            # apt-cache reads, as the cells of armel and armhf, which boot
            # one kernel, do at once.
            with locked(self.folder):
                self.records[package] = run(["apt-cache", *self.options, "show",
                                             "--no-all-versions", package])
        match = re.search(rf"^{name}: (.*)$", self.records[package], re.MULTILINE)
        return match.group(1) if match else ""

    def dependencies(self, package):
        """The packages that Depends and Pre-Depends name, the first of each
        choice, without version or architecture."""
        names = []
        for field in ("Pre-Depends", "Depends"):
            for clause in filter(None, self.field(package, field).split(",")):
                names.append(re.split(r"[\s(:]", clause.split("|")[0].strip())[0])
        return names

    def download(self, packages, into):
        """Downloads the packages' .deb files, checked against the signed
        indexes, into `into`; returns their paths. Raises Unfetchable where
        the archive names a file that it does not serve."""
        self.update()
        os.makedirs(into, exist_ok=True)
        for old in glob.glob(os.path.join(into, "*.deb")):
            os.remove(old)
        with locked(self.folder):
            done = subprocess.run(["apt-get", *self.options, "download", *packages], cwd=into,
                                  check=False, text=True, capture_output=True)
        if done.returncode != 0:
            raise Unfetchable(" ".join(re.findall(r"^E: (.*)$", done.stdout + done.stderr,
                                                  re.MULTILINE)) or done.stderr.strip())
        return sorted(glob.glob(os.path.join(into, "*.deb")))

    def served(self, package):
        """Whether the archive serves the file that its index names for the
        package: a partial mirror may list a newer version than it holds.
        Only a 404 or 410 answers no; where the archive gives no answer,
        Unanswered says why."""
        self.update()
        listed = run(["apt-get", *self.options, "download", "--print-uris", package])
        uri = re.search(r"^'([^']+)'", listed, re.MULTILINE)
        return served_at(uri.group(1)) if uri else True

    def current(self, packages, debs):
        """Whether `debs` are the candidates of `packages` that the signed
        indexes name now, each checked by its SHA256."""
        if len(debs) != len(packages):
            return False
        wanted = {self.field(package, "SHA256") for package in packages}
        return wanted == {sha256(deb) for deb in debs}


APTS = {}


def apt_of(cache, arch, suite, archive):
    """The one Apt of this run for the architecture and suite, so that the
    kernel and strace, which most cells take from the same lists, update
    them once and read each record once."""
    folder = os.path.join(cache, f"apt-{arch}-{suite}")
    if folder not in APTS:
        APTS[folder] = Apt(folder, arch, suite, archive)
    return APTS[folder]


def unpack(debs, into):
    shutil.rmtree(into, ignore_errors=True)
    os.makedirs(into)
    for deb in debs:
        run(["dpkg-deb", "-x", deb, into])


def kernel_of(kernel, cache, archive):
    """The kernel image and its package's file name: the one kept in the
    cache while the archive still names it, else fetched anew."""
    folder = os.path.join(cache, f"kernel-{kernel.arch}-{kernel.flavour}-{kernel.suite}")
    with locked(folder):
        apt = apt_of(cache, kernel.arch, kernel.suite, archive)
        meta = f"linux-image-{kernel.flavour}"
        image = next((name for name in apt.dependencies(meta) if name.startswith("linux-image-")),
                     None)
        if image is None:
            fail(f"{meta} names no kernel package in {kernel.suite}")
        # Unstable's image package leaves the kernel itself to a package of
        # its own, linux-binary-*, which puts it beside its modules.
        packages = [image] + [name for name in apt.dependencies(image)
                              if name.startswith("linux-binary-")]
        debs = glob.glob(os.path.join(folder, "debs", "*.deb"))
        found = kernel_images(os.path.join(folder, "root"))
        if not found or not apt.current(packages, debs):
            say(f"fetching {', '.join(packages)} ({kernel.suite}, {kernel.arch})")
            debs = apt.download(packages, os.path.join(folder, "debs"))
            unpack(debs, os.path.join(folder, "root"))
            found = kernel_images(os.path.join(folder, "root"))
            if not found:
                fail(f"{', '.join(packages)} hold no kernel")
    return found[0], next(os.path.basename(deb) for deb in debs
                          if os.path.basename(deb).startswith(image + "_"))


def kernel_images(root):
    """The kernels that an unpacked package holds, in /boot or beside its
    modules."""
    return (glob.glob(os.path.join(root, "boot", "vmlinu[xz]-*")) +
            glob.glob(os.path.join(root, "usr", "lib", "modules", "*", "vmlinu[xz]")))


def kernel_or_fallback(kernel, cache, archive, fallback_suite):
    """The kernel to boot, its image, its package's file name and what is to
    be said of a fallback: where the archive does not serve the kernel of
    kernel.suite, the one of fallback_suite, if that names a release."""
    try:
        image, package = kernel_of(kernel, cache, archive)
        fallback = []
    except Unfetchable as why:
        if not fallback_suite:
            fail(f"the kernel cannot be fetched: {why}")
        fallback = [f"the archive serves no kernel of {kernel.suite} for {kernel.arch} ({why}); "
                    f"booted {fallback_suite}'s"]
        kernel = dataclasses.replace(kernel, suite=fallback_suite)
        try:
            image, package = kernel_of(kernel, cache, archive)
        except Unfetchable as again:
            fail(f"the kernel cannot be fetched: {again}")
    return kernel, image, package, fallback


def fetched(package, target, cache, archive):
    """The folder into which a package of the build's architecture and the
    packages it needs beyond the cross compiler's have been unpacked,
    fetched once and again only when the archive names others."""
    folder = os.path.join(cache, f"{package}-{target.arch}-{target.suite}")
    root = os.path.join(folder, "root")
    with locked(folder):
        apt = apt_of(cache, target.arch, target.suite, archive)
        wanted, queue = [], [package]
        while queue:
            name = queue.pop()
            if name in wanted or name in SYSROOT_PACKAGES:
                continue
            wanted.append(name)
            queue += apt.dependencies(name)
        debs = glob.glob(os.path.join(folder, "debs", "*.deb"))
        if not glob.glob(os.path.join(root, "*")) or not apt.current(wanted, debs):
            say(f"fetching {', '.join(wanted)} ({target.suite}, {target.arch})")
            try:
                unpack(apt.download(wanted, os.path.join(folder, "debs")), root)
            except Unfetchable as why:
                fail(f"{package} cannot be fetched: {why}")
    return root


def strace_of(target, cache, archive):
    """The folder of Debian's strace for the build's architecture and of the
    libraries it needs beyond the cross compiler's."""
    return fetched("strace", target, cache, archive)


def shell_of(target, cache, archive):
    """Debian's statically linked busybox for the build's architecture, the
    shell and tools of the package's own tests in the guest."""
    root = fetched("busybox-static", target, cache, archive)
    # /bin in Debian 12's package, /usr/bin in later ones'.
    found = glob.glob(os.path.join(root, "bin", "busybox")) + \
        glob.glob(os.path.join(root, "usr", "bin", "busybox"))
    if not found:
        fail(f"busybox-static for {target.arch} ({target.suite}) holds no busybox")
    return found[0]


def main(argv):
    """python3 archive.py mirror: prints the URI of the host's Debian archive.
    python3 archive.py unserved CACHE SUITE PACKAGE ARCH...: prints each
    ARCH for which the archive lists PACKAGE of SUITE but does not serve it;
    fails, printing nothing, where the archive gives no answer."""
    if argv[:1] == ["mirror"] and len(argv) == 1:
        print(mirror())
        return 0
    if len(argv) < 5 or argv[0] != "unserved":
        sys.exit(main.__doc__)
    cache, suite, package = argv[1:4]
    archive = debian_archive()
    unserved = []
    for arch in argv[4:]:
        try:
            if not apt_of(cache, arch, suite, archive).served(package):
                unserved.append(arch)
        except Unanswered as why:
            fail(f"the archive did not say whether it serves {package} of {suite} for {arch}: {why}")
    print("".join(arch + "\n" for arch in unserved), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
