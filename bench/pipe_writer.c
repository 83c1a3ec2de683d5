// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
/* A plain C writer: raises its pipe to 1 MiB and writes the given number of
   bytes in 256 KiB blocks, as fast as a pipe can be filled. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char block[256 * 1024];
    long long left = argc > 1 ? atoll(argv[1]) : 0;
    memset(block, '7', sizeof block);
    fcntl(1, F_SETPIPE_SZ, 1 << 20);
    while (left > 0) {
        const size_t size = left < (long long)sizeof block ? (size_t)left : sizeof block;
        const ssize_t n = write(1, block, size);
        if (n <= 0)
            return 1;
        left -= n;
    }
    return 0;
}
