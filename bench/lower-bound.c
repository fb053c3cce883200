/* The least work that writes netid's report, the benchmark's lower bound
 * (bench/README.md).
 *
 * It lists addresses as Qt's QNetworkInterface does on Linux: interface by
 * interface in the link dump's order, and within one interface in the
 * address dump's order. An IPv6 address whose duplicate detection failed
 * is left out; an IPv4 one is given by IFA_LOCAL where the kernel sends it
 * (point-to-point links). IPv6 text is QHostAddress::toString()'s: RFC 5952, lower-case
 * hex, ::ffff:a.b.c.d and ::a.b.c.d (as inet_ntop writes them), and "%"
 * and the interface's name after a link-local address (fe80::/10, and an
 * IPv4-mapped 169.254.0.0/16, as Qt classifies it).
 *
 * Limits: the domain is written as the resolver holds it, lower-cased,
 * where netid writes it as Qt's IDNA step gives it back, which is the same
 * only for an ASCII name without "xn--" labels (bench.example); the host
 * name is the kernel's bytes, which netid writes the same when they are
 * UTF-8. No "Uknown" line: Qt keeps no address of another family. */
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <resolv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

/* Netlink hands a dump over in datagrams of at most 32 KiB. */
static char datagram[65536] __attribute__((aligned(NLMSG_ALIGNTO)));

struct link {
    int index;
    unsigned char name_length;
    char name[IFNAMSIZ];
};

static struct link *links;
static unsigned link_count, link_capacity;
static unsigned last_link; /* the position of the last address's link */

/* The report's block, with room after it for the names' lines. */
enum { block = 256 * 1024 };
static char report[block + 2 * 512];
static char *out = report;
static int file;

static void fail(const char *what)
{
    perror(what);
    exit(1);
}

static void flush(void)
{
    for (const char *left = report; left < out;) {
        const ssize_t written = write(file, left, (size_t)(out - left));
        if (written < 0)
            fail("lower-bound: interfaces.txt");
        left += written;
    }
    out = report;
}

static void *grow(void *array, unsigned *capacity, size_t size)
{
    *capacity = *capacity ? *capacity * 2 : 256;
    array = realloc(array, *capacity * size);
    if (!array)
        fail("lower-bound: memory");
    return array;
}

static void refuse(const char *why)
{
    fprintf(stderr, "lower-bound: %s\n", why);
    exit(1);
}

static void take_link(const struct nlmsghdr *message)
{
    const struct ifinfomsg *info = NLMSG_DATA(message);
    int length = (int)IFLA_PAYLOAD(message);
    for (const struct rtattr *attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != IFLA_IFNAME)
            continue;
        const size_t name_length = strnlen(RTA_DATA(attribute), RTA_PAYLOAD(attribute));
        if (name_length == 0 || name_length >= IFNAMSIZ)
            return; /* Qt skips a link without a name */
        if (link_count == link_capacity)
            links = grow(links, &link_capacity, sizeof *links);
        struct link *link = &links[link_count++];
        link->index = info->ifi_index;
        link->name_length = (unsigned char)name_length;
        memcpy(link->name, RTA_DATA(attribute), name_length);
        return;
    }
}

/* The dump's order is the report's, so the link is the last address's or
 * a later one. */
static int link_position(int index)
{
    for (unsigned i = last_link; i < link_count; ++i) {
        if (links[i].index == index)
            return (int)i;
    }
    for (unsigned i = 0; i < last_link; ++i) {
        if (links[i].index == index)
            refuse("the address dump is not in the report's order");
    }
    return -1;
}

static char *put_octet(char *out, unsigned value)
{
    if (value >= 100) {
        *out++ = (char)('0' + value / 100);
        value %= 100;
        *out++ = (char)('0' + value / 10);
    } else if (value >= 10) {
        *out++ = (char)('0' + value / 10);
    }
    *out++ = (char)('0' + value % 10);
    return out;
}

static char *put_ipv4(char *out, const unsigned char *bytes)
{
    out = put_octet(out, bytes[0]);
    for (int i = 1; i < 4; ++i) {
        *out++ = '.';
        out = put_octet(out, bytes[i]);
    }
    return out;
}

static char *put_hex(char *out, unsigned word)
{
    static const char digits[] = "0123456789abcdef";
    int shift = 12;
    while (shift > 0 && !(word >> shift))
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        *out++ = digits[word >> shift & 15];
    return out;
}

static char *put_ipv6(char *out, const unsigned char *bytes)
{
    static const unsigned char zeros[12];
    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = (unsigned)bytes[2 * i] << 8 | bytes[2 * i + 1];
    /* ::ffff:a.b.c.d and ::a.b.c.d; the latter only where the zeros stop
     * before the last two octets, else it is written in hex, "::102". */
    const int mapped = memcmp(bytes, zeros, 10) == 0 && words[5] == 0xffff;
    const int ipv4 = mapped || (memcmp(bytes, zeros, 12) == 0 && words[6] != 0);
    /* The first longest run of two or more zero words becomes "::". */
    int run_start = -1, run_length = 1;
    for (int i = 0; i < 8; ++i) {
        if (words[i])
            continue;
        int end = i;
        while (end < 8 && !words[end])
            ++end;
        if (end - i > run_length) {
            run_start = i;
            run_length = end - i;
        }
        i = end;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == run_start) {
            *out++ = ':';
            if (i == 0)
                *out++ = ':';
            i += run_length - 1;
            continue;
        }
        if (i == 6 && ipv4)
            return put_ipv4(out, bytes + 12);
        out = put_hex(out, words[i]);
        if (i != 7)
            *out++ = ':';
    }
    return out;
}

static int is_link_local(const unsigned char *bytes)
{
    static const unsigned char mapped[12] = { [10] = 0xff, [11] = 0xff };
    return (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80)
        || (memcmp(bytes, mapped, 12) == 0 && bytes[12] == 169 && bytes[13] == 254);
}

static char *put(char *out, const char *text, size_t length)
{
    memcpy(out, text, length);
    return out + length;
}

#define PUT(out, literal) put(out, literal, sizeof literal - 1)

/* The line counter, in decimal, counted up in place. */
static char counter[12] = "1";
static size_t counter_length = 1;

static void count_up(void)
{
    size_t i = counter_length;
    while (i > 0 && counter[i - 1] == '9')
        counter[--i] = '0';
    if (i > 0) {
        ++counter[i - 1];
        return;
    }
    memmove(counter + 1, counter, counter_length++);
    counter[0] = '1';
}

static char *put_line(char *out, unsigned char family, const unsigned char *bytes)
{
    out = put(out, counter, counter_length);
    *out++ = '.';
    *out++ = ' ';
    count_up();
    if (family == AF_INET)
        return PUT(put_ipv4(out, bytes), " Type: IPv4\n");
    out = put_ipv6(out, bytes);
    if (is_link_local(bytes)) {
        const struct link *link = &links[last_link];
        *out++ = '%';
        out = put(out, link->name, link->name_length);
    }
    return PUT(out, " Type: IPv6\n");
}

static void take_address(const struct nlmsghdr *message)
{
    const struct ifaddrmsg *info = NLMSG_DATA(message);
    if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6)
        return;
    if (info->ifa_family == AF_INET6 && (info->ifa_flags & IFA_F_DADFAILED))
        return;
    const size_t size = info->ifa_family == AF_INET ? 4 : 16;
    const void *local = NULL, *address = NULL;
    int length = (int)IFA_PAYLOAD(message);
    for (const struct rtattr *attribute = IFA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (RTA_PAYLOAD(attribute) != size)
            continue;
        if (attribute->rta_type == IFA_LOCAL)
            local = RTA_DATA(attribute);
        else if (attribute->rta_type == IFA_ADDRESS && !address)
            address = RTA_DATA(attribute);
    }
    const int position = link_position((int)info->ifa_index);
    if (position < 0 || !(local || address))
        return;
    last_link = (unsigned)position;
    out = put_line(out, info->ifa_family, local ? local : address);
    if (out >= report + block)
        flush();
}

/* One dump: the request, then datagrams until NLMSG_DONE. */
static void dump(int fd, int type, unsigned sequence, void (*take)(const struct nlmsghdr *))
{
    struct {
        struct nlmsghdr header;
        union {
            struct ifinfomsg link;
            struct ifaddrmsg address;
        } body;
    } request;
    memset(&request, 0, sizeof request);
    request.header.nlmsg_len = NLMSG_LENGTH(
        type == RTM_GETLINK ? sizeof request.body.link : sizeof request.body.address);
    request.header.nlmsg_type = (unsigned short)type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0)
        fail("lower-bound: netlink");
    for (;;) {
        const ssize_t received = recv(fd, datagram, sizeof datagram, MSG_TRUNC);
        if (received < 0)
            fail("lower-bound: netlink");
        if ((size_t)received > sizeof datagram)
            refuse("netlink datagram larger than its buffer");
        int left = (int)received;
        for (const struct nlmsghdr *message = (const struct nlmsghdr *)datagram;
             NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return;
            if (message->nlmsg_type == NLMSG_ERROR)
                refuse("netlink dump refused");
            take(message);
        }
    }
}

int main(void)
{
    file = open("interfaces.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        fail("lower-bound: interfaces.txt");
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        fail("lower-bound: netlink");
    dump(fd, RTM_GETLINK, 1, take_link);
    dump(fd, RTM_GETADDR, 2, take_address);
    close(fd);

    struct utsname names;
    struct __res_state resolver;
    memset(&resolver, 0, sizeof resolver);
    if (uname(&names) != 0)
        fail("lower-bound: uname");
    res_ninit(&resolver);
    const char *domain = resolver.defdname;
    if (!domain[0] && resolver.dnsrch[0])
        domain = resolver.dnsrch[0];
    out = PUT(out, "Host name: ");
    out = put(out, names.nodename, strnlen(names.nodename, sizeof names.nodename));
    out = PUT(out, "\nDomain name: ");
    /* Lower-cased, as Qt's IDNA step gives an ASCII name back. */
    for (const char *c = domain; *c && c < domain + 256; ++c)
        *out++ = *c >= 'A' && *c <= 'Z' ? (char)(*c - 'A' + 'a') : *c;
    *out++ = '\n';
    flush();
    if (close(file) != 0)
        fail("lower-bound: interfaces.txt");
    return 0;
}
