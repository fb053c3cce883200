// A stand-in for iphlpapi.dll whose GetAdaptersAddresses() fails, to see
// what netid.exe does when Windows cannot list its interfaces. Built three
// times: with NETID_STUB_FAILS_ALWAYS every call fails with ERROR_NO_DATA;
// with NETID_STUB_REFUSES_PREFIXES every call that asks for the adapters'
// prefix lists (GAA_FLAG_INCLUDE_PREFIX, which Qt 5.15 asks for) fails with
// ERROR_INVALID_DATA, as Wine 10.0's does, and every other call is the real
// one's; with neither only the first query of a process fails, as when the
// adapters grow between Qt's two calls (ERROR_BUFFER_OVERFLOW twice, after
// which Qt 5.15 gives up), and every later call is the real one's. Each failure is
// announced with OutputDebugString, which Wine prints under
// WINEDEBUG=+debugstr. Every other function is forwarded by the .def to the
// real DLL, installed beside this one as iphlpreal.dll.

// winsock2.h first: it is what iptypes.h needs, and it brings windows.h.
#include <winsock2.h>

#include <iphlpapi.h>

#ifndef NETID_STUB_FAILS_ALWAYS
namespace {

using GetAdaptersAddressesFunction
    = ULONG(WINAPI *)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

ULONG realGetAdaptersAddresses(
    ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses, PULONG size)
{
    const HMODULE real = LoadLibraryW(L"iphlpreal.dll");
    const auto function = real
        ? reinterpret_cast<GetAdaptersAddressesFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(real, "GetAdaptersAddresses")))
        : nullptr;
    if (!function)
        return ERROR_DLL_INIT_FAILED;
    return function(family, flags, reserved, addresses, size);
}

} // namespace
#endif

extern "C" ULONG WINAPI stubGetAdaptersAddresses(
    ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses, PULONG size)
{
#ifdef NETID_STUB_FAILS_ALWAYS
    (void)family;
    (void)flags;
    (void)reserved;
    (void)addresses;
    (void)size;
    OutputDebugStringA("iphlpapi stub: GetAdaptersAddresses fails with ERROR_NO_DATA\n");
    return ERROR_NO_DATA;
#elif defined(NETID_STUB_REFUSES_PREFIXES)
    if (flags & GAA_FLAG_INCLUDE_PREFIX) {
        OutputDebugStringA("iphlpapi stub: GetAdaptersAddresses fails with ERROR_INVALID_DATA\n");
        return ERROR_INVALID_DATA;
    }
    return realGetAdaptersAddresses(family, flags, reserved, addresses, size);
#else
    // The first two calls: the buffer is too small, and then again, by more.
    static LONG calls = 0;
    if (InterlockedIncrement(&calls) > 2)
        return realGetAdaptersAddresses(family, flags, reserved, addresses, size);
    if (!size)
        return ERROR_INVALID_PARAMETER;
    // The size without the prefix lists, which Wine 10 refuses to size.
    ULONG needed = 0;
    const ULONG status = realGetAdaptersAddresses(
        family, flags & ~ULONG(GAA_FLAG_INCLUDE_PREFIX), reserved, nullptr, &needed);
    if (status != ERROR_BUFFER_OVERFLOW && status != ERROR_SUCCESS)
        return status;
    const ULONG grown = (needed > *size ? needed : *size) + 4096;
    *size = grown;
    OutputDebugStringA("iphlpapi stub: GetAdaptersAddresses fails with ERROR_BUFFER_OVERFLOW\n");
    return ERROR_BUFFER_OVERFLOW;
#endif
}
