/* The cheapest program there is: what starting a C program costs. */
int main(void)
{
    return 0;
}
