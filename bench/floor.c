/* The least a program can do to write netid's report: getifaddrs and
 * inet_ntop, one write(2) per line, no library beyond the C library. The
 * benchmark measures netid against it, on a layout where getifaddrs' order
 * (all IPv4, then all IPv6) is netid's (bench/run). */
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <resolv.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int write_line(int fd, const char *line, int length)
{
    return length >= 0 && write(fd, line, (size_t)length) == length ? 0 : -1;
}

static int address_text(const struct ifaddrs *entry, char *text, size_t size)
{
    const int family = entry->ifa_addr->sa_family;
    const void *address = family == AF_INET
        ? (const void *)&((const struct sockaddr_in *)entry->ifa_addr)->sin_addr
        : (const void *)&((const struct sockaddr_in6 *)entry->ifa_addr)->sin6_addr;
    if (!inet_ntop(family, address, text, (socklen_t)size))
        return -1;
    if (family == AF_INET6 && IN6_IS_ADDR_LINKLOCAL((const struct in6_addr *)address)) {
        const size_t used = strlen(text);
        snprintf(text + used, size - used, "%%%s", entry->ifa_name);
    }
    return 0;
}

int main(void)
{
    const int fd = open("interfaces.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    struct ifaddrs *list;
    if (fd < 0 || getifaddrs(&list) != 0) {
        perror("floor");
        return 1;
    }

    char line[512];
    char text[INET6_ADDRSTRLEN + 32];
    int counter = 1;
    for (const struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        if (address_text(entry, text, sizeof text) != 0)
            return 1;
        const int length = snprintf(line, sizeof line, "%d. %s Type: %s\n", counter++, text,
            family == AF_INET ? "IPv4" : "IPv6");
        if (write_line(fd, line, length) != 0)
            return 1;
    }
    freeifaddrs(list);

    char host[256] = "";
    gethostname(host, sizeof host - 1);
    res_init();
    if (write_line(fd, line, snprintf(line, sizeof line, "Host name: %s\n", host)) != 0
        || write_line(fd, line, snprintf(line, sizeof line, "Domain name: %s\n", _res.defdname))
            != 0)
        return 1;
    return close(fd) == 0 ? 0 : 1;
}
