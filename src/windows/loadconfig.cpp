// The image's load configuration. Its DependentLoadFlags tell Windows 10
// 1607 and later to resolve the exe's static imports from System32 only.
//
// It is the 64-byte form that every 32-bit Windows reads: it ends before
// SEHandlerTable and SEHandlerCount, so the image declares no SafeSEH table
// and the exception handlers of the C++ runtime stay valid. GNU ld 2.40 does
// not point the load-config data directory at this symbol; the build does
// that after the link (packaging/windows/pe-image.py).

#include <windows.h>

namespace {

constexpr DWORD loadConfigSize = 64;

constexpr IMAGE_LOAD_CONFIG_DIRECTORY32 loadConfig()
{
    IMAGE_LOAD_CONFIG_DIRECTORY32 config {};
    config.Size = loadConfigSize;
    // mingw-w64's headers still call DependentLoadFlags Reserved1.
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
    return config;
}

} // namespace

extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = loadConfig();
