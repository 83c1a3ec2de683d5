// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
/* What a seccomp filter alone adds to starting a C program: sets
   no_new_privs and installs a filter of the given number of instructions,
   then ends. Its first instruction, which the kernel cannot run ahead,
   keeps the kernel from evaluating the filter for every call number when it
   takes it, as the programs' own first instruction does; every call passes. */
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>

int main(int argc, char** argv)
{
    enum { longest = 256 };
    struct sock_filter code[longest];
    const int length = argc > 1 ? atoi(argv[1]) : 0;
    if (length < 3 || length > longest)
        return 2;
    code[0] = (struct sock_filter)BPF_STMT(BPF_MISC | BPF_TAX, 0);
    code[1] =
        (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    /* Tests of call numbers that no call has, each jumping to the end on a
       match, as the programs' table does. */
    for (int i = 2; i < length - 1; ++i)
        code[i] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 100000u + (unsigned)i,
                                               (unsigned char)(length - 2 - i), 0);
    code[length - 1] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog program = {(unsigned short)length, code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0;
}
