// A DLL planted where netid.exe would find it if it looked beyond System32
// (beside it, in its working directory). Loading it is the attack: its
// DllMain leaves NAME.dll.ran beside the DLL. Every function it exports,
// under the names of the real DLL's functions, is the one stub below, so
// that an image importing any of them would load it.

#include <windows.h>

#include <cwchar>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t marker[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameW(instance, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    std::wcscpy(marker + length, L".ran");
    const HANDLE file = CreateFileW(
        marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return TRUE;
}

extern "C" int plantedStub()
{
    return 0;
}
