/* A Windows program that does nothing, built as the floor and netid.exe
 * are (GUI subsystem, static runtime): what starting any process costs
 * under Wine, the baseline of the Windows bench. */
int main(void)
{
    return 0;
}
