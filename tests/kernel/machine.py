# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""The machine that boots a guest and its console: for each architecture the
cross compilers of its build and the kernel that runs it (TARGETS), each
kernel's Debian package and qemu-system machine (KERNELS); whether KVM runs
here, how much the guest's tests stretch their deadlines, what its kernel is
told, and qemu's command line; and the boot itself, which keeps the console
and marks when init says what."""
import dataclasses
import os
import select
import subprocess
import time

from common import say

BOOKWORM, TRIXIE, SID = "bookworm", "trixie", "sid"


@dataclasses.dataclass
class Kernel:
    arch: str          # the Debian architecture it is built for
    flavour: str       # its package is linux-image-<flavour>
    qemu: list         # the machine, without memory, kernel and console
    console: str
    suite: str = BOOKWORM
    smp: int = 4


@dataclasses.dataclass
class Target:
    triple: str        # Debian's cross compilers and their folder /usr/<triple>
    arch: str          # Debian's name of the build's architecture, for its strace
    kernel: str        # the key of the kernel that runs it in KERNELS
    suite: str = BOOKWORM
    multiarch: str = ""  # the folders /lib/<multiarch> of its packages, if not the triple's

    def __post_init__(self):
        self.multiarch = self.multiarch or self.triple


ARM32 = ["qemu-system-arm", "-M", "virt,highmem=off", "-cpu", "cortex-a15"]
MALTA64 = ["qemu-system-mips64el", "-M", "malta", "-cpu", "5KEc"]
KERNELS = {
    "arm64": Kernel("arm64", "arm64",
                    ["qemu-system-aarch64", "-M", "virt", "-cpu", "max,pauth-impdef=on"],
                    "ttyAMA0"),
    "armhf:armmp-lpae": Kernel("armhf", "armmp-lpae", ARM32, "ttyAMA0"),
    "armhf:armmp": Kernel("armhf", "armmp", ARM32, "ttyAMA0"),
    "amd64": Kernel("amd64", "amd64", ["qemu-system-x86_64", "-M", "pc"], "ttyS0"),
    "s390x": Kernel("s390x", "s390x", ["qemu-system-s390x", "-M", "s390-ccw-virtio", "-cpu", "max"],
                    "ttysclp0"),
    "ppc64el": Kernel("ppc64el", "powerpc64le",
                      ["qemu-system-ppc64", "-M", "pseries", "-cpu", "power9"], "hvc0"),
    # Malta takes one processor of these kinds.
    "mips64el:5kc-malta": Kernel("mips64el", "5kc-malta", MALTA64, "ttyS0", smp=1),
    "mipsel:4kc-malta": Kernel("mipsel", "4kc-malta", ["qemu-system-mipsel", "-M", "malta"],
                               "ttyS0", smp=1),
    # riscv64 became one of Debian's release architectures with Debian 13;
    # its machine starts through OpenSBI, which qemu finds as its default.
    "riscv64": Kernel("riscv64", "riscv64",
                      ["qemu-system-riscv64", "-M", "virt", "-bios", "default"], "ttyS0",
                      suite=TRIXIE),
    # loong64 is in unstable alone; its machine starts the kernel through
    # the UEFI firmware of qemu-efi-loongarch64, which unstable has too.
    "loong64": Kernel("loong64", "loong64",
                      ["qemu-system-loongarch64", "-M", "virt", "-cpu", "la464",
                       "-bios", "/usr/share/qemu-efi-loongarch64/QEMU_EFI.fd"], "ttyS0",
                      suite=SID),
}

TARGETS = {
    "arm64": Target("aarch64-linux-gnu", "arm64", "arm64"),
    "armhf": Target("arm-linux-gnueabihf", "armhf", "armhf:armmp-lpae"),
    # armel's binaries run on armhf's kernel, which Debian builds for ARMv7.
    "armel": Target("arm-linux-gnueabi", "armel", "armhf:armmp-lpae"),
    # i386's binaries run on the amd64 kernel, as on most i386 systems now.
    "i386": Target("i686-linux-gnu", "i386", "amd64", multiarch="i386-linux-gnu"),
    "s390x": Target("s390x-linux-gnu", "s390x", "s390x"),
    "ppc64el": Target("powerpc64le-linux-gnu", "ppc64el", "ppc64el"),
    "mips64el": Target("mips64el-linux-gnuabi64", "mips64el", "mips64el:5kc-malta"),
    # mipsel's binaries run on the 64-bit Malta kernel, which takes their
    # calls as well and sees all of the machine's memory: Debian builds
    # mipsel's own 4kc-malta kernel without high memory, so it sees 256 MiB,
    # less than the tests of a line of 256 MiB and of ten million squares
    # need (--kernel mipsel:4kc-malta boots it all the same).
    "mipsel": Target("mipsel-linux-gnu", "mipsel", "mips64el:5kc-malta"),
    "riscv64": Target("riscv64-linux-gnu", "riscv64", "riscv64", suite=TRIXIE),
    "loong64": Target("loongarch64-linux-gnu", "loong64", "loong64", suite=SID),
}


def usable_cores():
    """The processors this process may run on, not the machine's count."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def kvm_usable():
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR))
        return True
    except OSError:
        return False


def time_factor(kvm, given):
    """How much the tests in the guest stretch their deadlines: as asked, or
    as the environment asks, times 20 for a guest that is emulated."""
    if given:
        return given
    try:
        factor = max(1, int(os.environ.get("ZAHLEN_TIME_FACTOR", "1")))
    except ValueError:
        factor = 1
    return factor if kvm else factor * 20


def kernel_parameters(kernel, kvm):
    """What the guest's kernel is told beyond its console, so that no check
    of its own that times the machine decides a run. A guest's processor is
    a thread of a host that may be busy: it can stand still for a while at
    any moment, and under TCG it runs many times slower than the hardware it
    emulates besides. Only x86's kernel needs telling: the others take their
    timer's rate from the machine (its device tree, firmware or a register)
    rather than measure it, or, as Malta's, measure the processor's against
    the real-time clock, which qemu runs on the same host clock; and the
    lockup, hung-task and RCU-stall watchdogs of Debian's kernels report,
    but panic on none of them."""
    parameters = []
    if kernel.arch == "amd64":
        # At boot the kernel routes the 8254's timer through the IO-APIC and
        # counts the ticks that arrive within a few milliseconds of its own
        # busy wait; where a stalled processor misses them, it tries the
        # other routes in turn and, finding none, stops with a panic. qemu's
        # machine wires the timer as the kernel first expects it, so the
        # check only ever fails for want of time: skip it.
        parameters.append("no_timer_check")
        if not kvm:
            # Under TCG the time stamp counter is the host's, and the kernel
            # calibrates it against the emulated PIT in a window that a busy
            # host stretches: it then counts a fraction of the true rate, and
            # the guest's clock runs several times fast until the clocksource
            # watchdog notices the skew and falls back to the HPET, if it
            # notices before the tests start. Take the HPET, which qemu keeps
            # in step with the host's clock, from the start. (Under KVM the
            # guest reads kvm-clock, which the host keeps.)
            parameters.append("tsc=unstable")
    return parameters


def qemu_command(kernel, image, initramfs, options, kvm):
    command = list(kernel.qemu)
    if kernel.arch == "amd64":
        command += ["-accel", "kvm", "-cpu", "host"] if kvm else ["-accel", "tcg", "-cpu", "max"]
    smp = min(kernel.smp, options.smp or usable_cores())
    factor = time_factor(kvm, options.time_factor)
    command += ["-smp", str(max(1, smp)), "-m", str(options.memory),
                "-nographic", "-monitor", "none", "-nic", "none", "-no-reboot",
                "-kernel", image, "-initrd", initramfs,
                "-append", " ".join([f"console={kernel.console}", "quiet", "panic=-1",
                                     *kernel_parameters(kernel, kvm)]) + " -- "
                           f"{options.binary_timeout} {factor}"]
    return command


def boot(command, log_path, timeout, arch, start_within=None):
    """Runs the machine, keeps its console in log_path and returns the
    console's lines and when each kind of init's line first came. The
    machine is stopped if init has not started within `start_within`
    seconds."""
    started = time.monotonic()
    lines, marks = [], {}
    with open(log_path, "wb", buffering=0) as log, \
            subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT) as machine:
        pending = b""
        done_at = None
        while True:
            now = time.monotonic()
            if now - started > timeout or (done_at and now - done_at > 30) or \
                    (start_within and "start" not in marks and now - started > start_within):
                machine.kill()
                break
            ready, _, _ = select.select([machine.stdout], [], [], 1)
            if not ready:
                continue
            chunk = os.read(machine.stdout.fileno(), 65536)
            if not chunk:
                break
            log.write(chunk)
            pending += chunk
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                line = raw.decode(errors="replace").rstrip("\r")
                if "@@ " in line:  # after what the firmware left on the line
                    line = line[line.index("@@ "):]
                lines.append(line)
                if line.startswith("@@ "):
                    event = line[3:].split(" ", 1)[0]
                    marks.setdefault(event, time.monotonic() - started)
                    if event in ("run", "end"):
                        say(f"{arch}: {line[3:]}")
                    if event == "done":
                        done_at = time.monotonic()
        machine.wait()
    if pending:
        lines.append(pending.decode(errors="replace").rstrip("\r"))
    return lines, marks, time.monotonic() - started


@dataclasses.dataclass
class Boot:
    """What one boot of the image left: the console's lines, when each kind
    of init's line first came, the seconds it took, whether it ran under
    KVM, how it was booted as the report says it, and the console's log."""
    lines: list
    marks: dict
    elapsed: float
    kvm: bool
    how: str
    log_path: str


def boot_once(number, arch, cache, downloads, kernel, image, initramfs, options):
    """Boots the image once and says on how many processors and with how
    stretched deadlines. The first boot's console is kept in console.log, or
    where options.console says, a later one's in console-NUMBER.log."""
    log_path = os.path.join(cache, "console.log" if number == 1 else f"console-{number}.log")
    if number == 1 and options.console:
        log_path = options.console
        os.makedirs(os.path.dirname(os.path.abspath(log_path)), exist_ok=True)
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
    return Boot(lines, marks, elapsed, kvm, how, log_path)
