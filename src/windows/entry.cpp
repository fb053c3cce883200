// netid.exe's entry point, run by the loader ahead of the C runtime's own
// (the link sets it with -e). Before any constructor runs, and so before
// anything can ask for one of the delay-loaded DLLs, the process is told to
// load DLLs from System32 only: a DLL of the same name lying beside the
// exe, in Downloads, or in the working directory is never looked at.

#include <windows.h>

extern "C" int WinMainCRTStartup();
extern "C" int netidEntry();

namespace {

void loadDllsFromSystem32Only()
{
    // Looked up rather than imported: Windows 7 has it only with KB2533623.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI *)(DWORD);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // Without it, at least the working directory leaves the search.
    SetDllDirectoryW(L"");
}

} // namespace

int netidEntry()
{
    loadDllsFromSystem32Only();
    return WinMainCRTStartup();
}
