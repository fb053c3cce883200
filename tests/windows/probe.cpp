// The planting test's control: a program that imports version.dll the
// ordinary way, with nothing to limit where Windows looks for it. A planted
// version.dll beside it must run, or the test could not see one run
// beside netid.exe either.

#include <windows.h>

int main()
{
    DWORD handle = 0;
    return GetFileVersionInfoSizeW(L"probe.exe", &handle) == 0 ? 0 : 0;
}
