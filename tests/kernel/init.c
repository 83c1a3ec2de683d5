// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
/* The first process of the system that run_under_kernel.py boots: it makes
 * the file systems the tests need, runs each test binary that
 * /test-binaries names (one path a line) in turn, and reports on the
 * console, in lines that begin with "@@ ", when it starts, which kernel it
 * runs on, when each binary starts and how it ended, and when it is done.
 * Then it powers the machine off.
 *
 * It is linked statically, so that it needs nothing from the image but
 * itself, and takes two optional arguments from the kernel's command line:
 * how many seconds a binary may run before it is killed (default 3600),
 * and the factor by which the tests stretch their deadlines on this
 * machine, handed to them as ZAHLEN_TIME_FACTOR (default 1). Where the
 * image holds /gtest-filter, its first line is handed to every binary as
 * GTEST_FILTER, so that each runs only the tests it names; where it holds
 * /without-strace, the runner's reason for leaving strace out, its first
 * line is handed on as ZAHLEN_WITHOUT_STRACE, which the tests that trace
 * give as their reason to skip.
 *
 * The image is unpacked into the kernel's own root file system, which is
 * in memory and writable: /tmp is the image's folder, with no file system
 * mounted over it, so a build that lives under /tmp stays in sight.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("@@ ", stdout);
    vprintf(format, args);
    putchar('\n');
    fflush(stdout);
    va_end(args);
}

static void mount_or_say(const char* source, const char* target, const char* type,
                         const char* options)
{
    mkdir(target, 0755);
    if (mount(source, target, type, MS_NOSUID, options) != 0)
        say("mount %s on %s failed: %s", type, target, strerror(errno));
}

/* Appends the first line of the file at `path`, without its line feed, to
 * the text in `buffer`; whether the file had one. */
static int first_line(const char* path, char* buffer, size_t size)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return 0;
    const size_t prefix = strlen(buffer);
    const int read = fgets(buffer + prefix, (int)(size - prefix), file) != NULL;
    buffer[strcspn(buffer, "\n")] = '\0';
    fclose(file);
    return read;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Waits for `pid` to end, reaping every other process that ends meanwhile
 * (as the first process, this one inherits the orphans); kills its process
 * group once `limit` seconds have passed. Returns its wait status, or -1 if
 * it had to be killed. */
static int wait_for(pid_t pid, long limit)
{
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    const double until = now() + (double)limit;
    int killed = 0;
    for (;;) {
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0)
            if (ended == pid)
                return killed ? -1 : status;
        const double left = until - now();
        if (left <= 0 && !killed) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = 1;
        }
        const struct timespec wait = {left > 1 ? 1 : 0, left > 1 || left <= 0 ? 0 : 100000000};
        sigtimedwait(&children, NULL, &wait);
    }
}

static void run(const char* path, long limit, char* const envp[])
{
    say("run %s", path);
    const double started = now();
    const pid_t pid = fork();
    if (pid == 0) {
        /* In a process group of its own, so that a binary that overruns is
         * killed with what it started; in its own folder, as CTest runs it;
         * with an environment that names no emulator. */
        setpgid(0, 0);
        char folder[4096];
        snprintf(folder, sizeof folder, "%s", path);
        char* slash = strrchr(folder, '/');
        if (slash != NULL && slash != folder)
            *slash = '\0';
        if (chdir(folder) != 0)
            say("chdir %s failed: %s", folder, strerror(errno));
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            close(null);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        char* const argv[] = {(char*)path, NULL};
        execve(path, argv, envp);
        say("exec %s failed: %s", path, strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        say("end %s fork failed: %s", path, strerror(errno));
        return;
    }
    const int status = wait_for(pid, limit);
    const double seconds = now() - started;
    if (status == -1)
        say("end %s timeout after %.1f s", path, seconds);
    else if (WIFEXITED(status))
        say("end %s exit %d after %.1f s", path, WEXITSTATUS(status), seconds);
    else
        say("end %s signal %d after %.1f s", path, WTERMSIG(status), seconds);
}

int main(int argc, char* argv[])
{
    /* The kernel gives the first process the console as its standard
     * streams when the image has /dev/console; make sure of it. */
    mount_or_say("devtmpfs", "/dev", "devtmpfs", "mode=0755");
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        const int console = open("/dev/console", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            if (fd != console)
                dup2(console, fd);
    }
    /* On a line of its own, whatever the firmware left on the console. */
    putchar('\n');
    say("start");
    mount_or_say("proc", "/proc", "proc", NULL);
    mount_or_say("sysfs", "/sys", "sysfs", NULL);
    /* The tests open pseudo-terminals through /dev/ptmx, which devtmpfs
     * provides and which refers to the devpts instance mounted beside it. */
    mount_or_say("devpts", "/dev/pts", "devpts", "mode=0620,ptmxmode=0666");

    struct utsname system;
    if (uname(&system) == 0)
        say("kernel %s %s %s", system.release, system.version, system.machine);
    FILE* meminfo = fopen("/proc/meminfo", "r");
    long memory_kib = 0;
    if (meminfo != NULL && fscanf(meminfo, "MemTotal: %ld kB", &memory_kib) == 1)
        say("memory %ld MiB", memory_kib >> 10);
    if (meminfo != NULL)
        fclose(meminfo);

    /* SIGCHLD stays blocked here, so that wait_for can wait for it. */
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    sigprocmask(SIG_BLOCK, &children, NULL);

    const long limit = argc > 1 && atol(argv[1]) > 0 ? atol(argv[1]) : 3600;
    static char factor[64];
    snprintf(factor, sizeof factor, "ZAHLEN_TIME_FACTOR=%ld",
             argc > 2 && atol(argv[2]) > 0 ? atol(argv[2]) : 1);
    /* What a binary's environment holds: no emulator, the factor, the
     * filter where there is one, and why strace was left out where it was. */
    static char filter[4096] = "GTEST_FILTER=";
    static char without_strace[4096] = "ZAHLEN_WITHOUT_STRACE=";
    char* envp[] = {"PATH=/usr/bin:/bin", "HOME=/", factor, NULL, NULL, NULL};
    size_t given = 3;
    if (first_line("/gtest-filter", filter, sizeof filter)) {
        envp[given++] = filter;
        say("filter %s", filter + strlen("GTEST_FILTER="));
    }
    if (first_line("/without-strace", without_strace, sizeof without_strace))
        envp[given++] = without_strace;
    FILE* list = fopen("/test-binaries", "r");
    if (list == NULL) {
        say("no /test-binaries: %s", strerror(errno));
    } else {
        char line[4096];
        while (fgets(line, sizeof line, list) != NULL) {
            line[strcspn(line, "\n")] = '\0';
            if (line[0] != '\0')
                run(line, limit, envp);
        }
        fclose(list);
    }
    say("done");
    /* A write to the console returns once the line is queued, and the
     * driver sends it on while the machine runs: powered off at once, the
     * machine would lose what is still queued, this very line among it,
     * whenever a busy host has kept the guest from sending it yet. */
    tcdrain(STDOUT_FILENO);
    sync();
    reboot(RB_POWER_OFF);
    say("power off failed: %s", strerror(errno));
    for (;;)
        pause();
}
