/* The least work that writes netid's report: one RTM_GETLINK and one
 * RTM_GETADDR dump over one NETLINK_ROUTE socket, each line formed by hand
 * as its address comes in, into a block of 256 KiB handed to write(2) when
 * full (one write up to some 8,000 lines); the host name from uname() and
 * the domain from res_ninit(), as netid takes them. The benchmark
 * measures netid against it, as the physical limit of the work; floor.c
 * is the ordinary C program beside it.
 *
 * It lists addresses as Qt's QNetworkInterface does on Linux, so that the
 * report is netid's byte for byte on any layout: interface by interface in
 * the link dump's order, and within one interface in the address dump's
 * order. An IPv6 address whose duplicate detection failed is left out; an
 * IPv4 one is given by IFA_LOCAL where the kernel sends it (point-to-point
 * links). IPv6 text is QHostAddress::toString()'s: RFC 5952, lower-case
 * hex, ::ffff:a.b.c.d and ::a.b.c.d (as inet_ntop writes them), and "%"
 * and the interface's name after a link-local address (fe80::/10, and an
 * IPv4-mapped 169.254.0.0/16, as Qt classifies it).
 *
 * The kernel dumps all IPv4 addresses, interface by interface, then all
 * IPv6 ones. Where that is not the report's order (an interface holding
 * both families, or IPv6 on one before IPv4 on a later one), it asks for
 * the addresses a second time, keeps them, and regroups them: one dump is
 * the limit only on layouts like the benchmark's, where each interface
 * holds one family and the IPv4 ones come first.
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

struct address {
    unsigned link; /* position in the link dump */
    unsigned char family;
    unsigned char bytes[16];
};

static struct link *links;
static unsigned link_count, link_capacity;
static unsigned *link_slots; /* open addressing, ifindex to position + 1 */
static unsigned slot_mask;

/* Streaming: each line formed as its address comes; skipping: the dump
 * went back to an earlier interface, and the rest of it is let by;
 * keeping: the second dump's addresses held, to be regrouped. */
static enum { streaming, skipping, keeping } mode = streaming;
static unsigned last_link;
static struct address *addresses;
static unsigned address_count, address_capacity;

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

static void index_links(void)
{
    unsigned size = 16;
    while (size < 2 * link_count)
        size *= 2;
    slot_mask = size - 1;
    link_slots = calloc(size, sizeof *link_slots);
    if (!link_slots)
        fail("lower-bound: memory");
    for (unsigned i = 0; i < link_count; ++i) {
        unsigned slot = (unsigned)links[i].index & slot_mask;
        while (link_slots[slot])
            slot = (slot + 1) & slot_mask;
        link_slots[slot] = i + 1;
    }
}

static int link_position(int index)
{
    for (unsigned slot = (unsigned)index & slot_mask; link_slots[slot];
         slot = (slot + 1) & slot_mask) {
        if (links[link_slots[slot] - 1].index == index)
            return (int)link_slots[slot] - 1;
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

static char *put_line(char *out, const struct address *entry)
{
    out = put(out, counter, counter_length);
    *out++ = '.';
    *out++ = ' ';
    count_up();
    if (entry->family == AF_INET)
        return PUT(put_ipv4(out, entry->bytes), " Type: IPv4\n");
    out = put_ipv6(out, entry->bytes);
    if (is_link_local(entry->bytes)) {
        const struct link *link = &links[entry->link];
        *out++ = '%';
        out = put(out, link->name, link->name_length);
    }
    return PUT(out, " Type: IPv6\n");
}

static void take_address(const struct nlmsghdr *message)
{
    const struct ifaddrmsg *info = NLMSG_DATA(message);
    if (mode == skipping || (info->ifa_family != AF_INET && info->ifa_family != AF_INET6))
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

    struct address one, *entry = &one;
    if (mode == keeping) {
        if (address_count == address_capacity)
            addresses = grow(addresses, &address_capacity, sizeof *addresses);
        entry = &addresses[address_count++];
    } else if ((unsigned)position < last_link) {
        mode = skipping;
        return;
    }
    entry->link = last_link = (unsigned)position;
    entry->family = info->ifa_family;
    memcpy(entry->bytes, local ? local : address, size);
    if (mode == streaming) {
        out = put_line(out, entry);
        if (out >= report + block)
            flush();
    }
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
        if ((size_t)received > sizeof datagram) {
            fputs("lower-bound: netlink datagram larger than its buffer\n", stderr);
            exit(1);
        }
        int left = (int)received;
        for (const struct nlmsghdr *message = (const struct nlmsghdr *)datagram;
             NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != sequence)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return;
            if (message->nlmsg_type == NLMSG_ERROR) {
                fputs("lower-bound: netlink dump refused\n", stderr);
                exit(1);
            }
            take(message);
        }
    }
}

/* The kept addresses by link position, each link's in the dump's order: a
 * stable counting sort. */
static void put_grouped(void)
{
    const struct address **order = malloc((address_count + 1) * sizeof *order);
    unsigned *start = calloc(link_count + 1, sizeof *start);
    if (!order || !start)
        fail("lower-bound: memory");
    for (unsigned i = 0; i < address_count; ++i)
        ++start[addresses[i].link + 1];
    for (unsigned i = 1; i <= link_count; ++i)
        start[i] += start[i - 1];
    for (unsigned i = 0; i < address_count; ++i)
        order[start[addresses[i].link]++] = &addresses[i];
    for (unsigned i = 0; i < address_count; ++i) {
        out = put_line(out, order[i]);
        if (out >= report + block)
            flush();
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
    index_links();
    dump(fd, RTM_GETADDR, 2, take_address);
    if (mode == skipping) {
        /* What was streamed is dropped, and the report begun again. */
        if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0)
            fail("lower-bound: interfaces.txt");
        out = report;
        counter[0] = '1';
        counter_length = 1;
        mode = keeping;
        dump(fd, RTM_GETADDR, 3, take_address);
        put_grouped();
    }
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
