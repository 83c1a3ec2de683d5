// A child that enters the programs' confinement and then tries what a fault
// in them might: each attempt must fail, and the child must still be able
// to write its report to standard output and end as it means to.
//
//   confined_child attempts   one line for each attempt, then exit status 0
//   confined_child abort      "confined", then abort
#include "util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One line: what was tried, and how it ended. The confinement's refusal is
// ENOSYS; any other error means something else stopped the attempt.
void report(const char* attempt, bool succeeded)
{
    if (succeeded)
        std::printf("%s: succeeded\n", attempt);
    else if (errno == ENOSYS)
        std::printf("%s: refused\n", attempt);
    else
        std::printf("%s: failed with errno %d\n", attempt, errno);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "started") == 0) {
        std::puts("started a program");
        return 0;
    }
    if (argc != 2 || !confine_to_streams()) {
        std::puts("not confined");
        return 1;
    }

    if (std::strcmp(argv[1], "abort") == 0) {
        std::puts("confined");
        std::fflush(stdout);
        std::abort();
    }

    const int file = ::open(argv[0], O_RDONLY | O_CLOEXEC);
    report("open a file", file >= 0);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    report("create a socket", socket >= 0);
    void* const code =
        ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    report("map executable memory", code != MAP_FAILED);
    report("write to standard error", ::write(STDERR_FILENO, "!\n", 2) == 2);
    char started[] = "started";
    char* const args[] = {argv[0], started, nullptr};
    ::execv(argv[0], args);
    report("start a program", false);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
