/* The floor netid.exe is measured against under Wine (bench/README.md):
 * the Win32 calls netid's Qt makes, made directly, and one WriteFile per
 * line, CR LF at each end.
 *
 * The same addresses in the same order: GetAdaptersAddresses with the
 * flags Qt 5.15's interface listing passes, adapter by adapter, every
 * unicast address but those whose duplicate detection found them invalid.
 * The same text: IPv4 in dotted decimal; IPv6 as Qt writes it (the first
 * longest run of two or more zero groups as "::", ::ffff:a.b.c.d and
 * ::a.b.c.d with the IPv4 part in dotted decimal), and a nonzero scope as
 * "%" and the interface's name from ConvertInterfaceLuidToNameW, or its
 * index when there is none. The host name is gethostname's after
 * WSAStartup, and the domain name GetNetworkParams', lowercased and checked
 * label by label as QUrl::fromAce does; both, and a scope's name, in the
 * ANSI code page.
 *
 * What it does not do: decode an internationalised domain name (a label
 * outside ASCII or in its ACE form, "xn--"). It says so and fails, as it
 * does on any error, rather than write another report than netid.exe's. */
#define WIN32_LEAN_AND_MEAN 1
/* winsock2.h and ws2ipdef.h first: iphlpapi.h needs them. */
#include <winsock2.h>
#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HANDLE report;

static int write_line(const char *line, int length)
{
    DWORD written;
    return length >= 0 && WriteFile(report, line, (DWORD)length, &written, NULL)
            && written == (DWORD)length
        ? 0
        : -1;
}

static int fail(const char *what)
{
    fprintf(stderr, "floor-windows: %s\n", what);
    return 1;
}

static char *put_ipv4(char *out, const unsigned char *b)
{
    return out + sprintf(out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

/* QIPAddressUtils::toString for an IPv6 address, step for step. */
static char *put_ipv6(char *out, const unsigned char *a)
{
    static const char hex[] = "0123456789abcdef";
    static const unsigned char zeroes[10];
    int embedded_ipv4 = 0;
    if (memcmp(a, zeroes, 10) == 0) {
        if (a[10] == 0xff && a[11] == 0xff) {
            embedded_ipv4 = 1;
        } else if (a[10] == 0 && a[11] == 0) {
            if (a[12] != 0 || a[13] != 0 || a[14] != 0)
                embedded_ipv4 = 1;
            else if (a[15] == 0)
                return out + sprintf(out, "::");
        }
    }

    int run_length = 0, run_offset = 0;
    for (int i = 0; i < 16; i += 2) {
        if (a[i] == 0 && a[i + 1] == 0) {
            int j;
            for (j = i; j < 16; j += 2)
                if (a[j] != 0 || a[j + 1] != 0)
                    break;
            if (j - i > run_length) {
                run_length = j - i;
                run_offset = i;
                i = j;
            }
        }
    }
    if (run_length < 4)
        run_offset = -1;
    else if (run_offset == 0)
        *out++ = ':';

    for (int i = 0; i < 16; i += 2) {
        if (i == run_offset) {
            *out++ = ':';
            i += run_length - 2;
            continue;
        }
        if (i == 12 && embedded_ipv4)
            return put_ipv4(out, a + 12);
        const unsigned group = (unsigned)a[i] << 8 | a[i + 1];
        int started = 0;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = group >> shift & 0xf;
            if (digit || started || shift == 0) {
                *out++ = hex[digit];
                started = 1;
            }
        }
        if (i != 14)
            *out++ = ':';
    }
    return out;
}

/* "%" and the scope's interface name in the ANSI code page, or its index. */
static char *put_scope(char *out, size_t room, ULONG index)
{
    NET_LUID luid;
    WCHAR name[IF_MAX_STRING_SIZE + 1];
    *out++ = '%';
    --room;
    if (ConvertInterfaceIndexToLuid(index, &luid) == NO_ERROR
        && ConvertInterfaceLuidToNameW(&luid, name, sizeof name / sizeof name[0]) == NO_ERROR
        && name[0]) {
        const int length = WideCharToMultiByte(CP_ACP, 0, name, -1, out, (int)room, NULL, NULL);
        if (length > 0)
            return out + length - 1;
    }
    return out + sprintf(out, "%lu", index);
}

/* The line of one address, "N. TEXT Type: LABEL" and CR LF; an address of
 * another family has no text and the label "Uknown", as netid writes it. */
static int address_line(char *line, size_t size, int counter, const SOCKADDR *address)
{
    char *out = line + sprintf(line, "%d. ", counter);
    const char *label = "Uknown";
    if (address && address->sa_family == AF_INET) {
        out = put_ipv4(out, (const unsigned char *)&((const SOCKADDR_IN *)address)->sin_addr);
        label = "IPv4";
    } else if (address && address->sa_family == AF_INET6) {
        const SOCKADDR_IN6 *ipv6 = (const SOCKADDR_IN6 *)address;
        out = put_ipv6(out, ipv6->sin6_addr.s6_addr);
        if (ipv6->sin6_scope_id)
            out = put_scope(out, size - 32 - (size_t)(out - line), ipv6->sin6_scope_id);
        label = "IPv6";
    }
    return (int)(out - line) + sprintf(out, " Type: %s\r\n", label);
}

/* QUrl::fromAce for a domain of ASCII labels: each lowercased, checked
 * against STD3's rules (letters, digits, hyphens not at either end, and
 * underscores, at most 63), an empty label only at the end; one that fails
 * gives an empty name. Returns -1 for a name this floor cannot decode. */
static int domain_text(const char *domain, char *text)
{
    char *out = text;
    const char *label = domain;
    if (!*domain) {
        *text = 0;
        return 0;
    }
    for (;;) {
        const char *end = label + strcspn(label, ".");
        const size_t length = (size_t)(end - label);
        if (length == 0) {
            if (!*end)
                break;
            *text = 0;
            return 0;
        }
        int valid = length <= 63 && label[0] != '-' && end[-1] != '-';
        for (const char *c = label; c < end; ++c) {
            const unsigned char u = (unsigned char)*c;
            if (u > 0x7f)
                return -1;
            const char lower = (char)(u >= 'A' && u <= 'Z' ? u | 0x20 : u);
            if (!(lower == '-' || lower == '_' || (lower >= '0' && lower <= '9')
                    || (lower >= 'a' && lower <= 'z')))
                valid = 0;
            *out++ = lower;
        }
        if (length > 6 && strncmp(out - length, "xn--", 4) == 0)
            return -1;
        if (!valid) {
            *text = 0;
            return 0;
        }
        if (!*end)
            break;
        *out++ = '.';
        label = end + 1;
    }
    *out = 0;
    return 0;
}

/* A name from the ANSI code page to UTF-16 and back, as netid takes the
 * host name in and writes it out. */
static void ansi_round_trip(char *name, int size)
{
    WCHAR wide[512];
    const int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, wide, 512);
    if (length <= 0 || WideCharToMultiByte(CP_ACP, 0, wide, -1, name, size, NULL, NULL) <= 0)
        name[0] = 0;
}

int main(void)
{
    static unsigned char adapters_buffer[64 * 1024];
    IP_ADAPTER_ADDRESSES *adapters = (IP_ADAPTER_ADDRESSES *)adapters_buffer;
    ULONG size = sizeof adapters_buffer;
    const ULONG flags
        = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST;
    ULONG status = GetAdaptersAddresses(AF_UNSPEC, flags, NULL, adapters, &size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        adapters = malloc(size);
        if (!adapters)
            return fail("out of memory");
        status = GetAdaptersAddresses(AF_UNSPEC, flags, NULL, adapters, &size);
    }
    if (status != ERROR_SUCCESS)
        return fail("cannot read the network interfaces");

    report = CreateFileA("interfaces.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (report == INVALID_HANDLE_VALUE)
        return fail("cannot open interfaces.txt");

    char line[1024];
    int counter = 1;
    for (const IP_ADAPTER_ADDRESSES *adapter = adapters; adapter; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS *unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            if (unicast->DadState == IpDadStateInvalid)
                continue;
            if (write_line(
                    line, address_line(line, sizeof line, counter++, unicast->Address.lpSockaddr))
                != 0)
                return fail("cannot write interfaces.txt");
        }
    }

    char host[512] = "";
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0 || gethostname(host, sizeof host) != 0)
        host[0] = 0;
    host[sizeof host - 1] = 0;
    ansi_round_trip(host, sizeof host);

    FIXED_INFO fixed, *info = &fixed;
    ULONG info_size = sizeof fixed;
    char domain[sizeof fixed.DomainName] = "";
    status = GetNetworkParams(info, &info_size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        info = malloc(info_size);
        status = info ? GetNetworkParams(info, &info_size) : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (status == ERROR_SUCCESS && domain_text(info->DomainName, domain) != 0)
        return fail("an internationalised domain name, which this floor does not decode");

    if (write_line(line, snprintf(line, sizeof line, "Host name: %s\r\n", host)) != 0
        || write_line(line, snprintf(line, sizeof line, "Domain name: %s\r\n", domain)) != 0)
        return fail("cannot write interfaces.txt");
    return CloseHandle(report) ? 0 : 1;
}
