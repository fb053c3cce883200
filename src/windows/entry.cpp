// netid.exe's entry point, run by the loader ahead of the C runtime's own
// (the link sets it with -e). Before any constructor runs, and so before
// anything can ask for one of the delay-loaded DLLs, the process is told to
// load DLLs from System32 only: a DLL of the same name lying beside the
// exe, in Downloads, or in the working directory is never looked at. Then
// the stack protector's guard is seeded.

#include <windows.h>

extern "C" int WinMainCRTStartup();
extern "C" int netidEntry();

// libssp's guard, which its constructor seeds only while it is still 0.
extern "C" void *__stack_chk_guard;
// advapi32's RtlGenRandom, as it exports it. Declared here without
// dllimport, so the call goes through the delay-import thunk.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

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

// libssp's constructor would seed the guard with CryptGenRandom, whose
// provider brings in rsaenh, crypt32, and under Wine user32 and gdi32 with
// them: most of what netid.exe took to start. RtlGenRandom, which Qt seeds
// its own random numbers with, gives the same kind of bytes for the price
// of advapi32 alone. Should it fail, or give 0, libssp seeds the guard as
// before. No function that checks its canary on return is running yet.
__attribute__((no_stack_protector)) void seedStackGuard()
{
    void *guard = nullptr;
    if (SystemFunction036(&guard, sizeof guard))
        __stack_chk_guard = guard;
}

} // namespace

__attribute__((no_stack_protector)) int netidEntry()
{
    loadDllsFromSystem32Only();
    seedStackGuard();
    return WinMainCRTStartup();
}
