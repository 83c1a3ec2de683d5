// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
/* The cheapest program there is: what starting a C program costs. */
int main(void)
{
    return 0;
}
