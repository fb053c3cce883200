#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace netid {

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// open() takes the lowest free number, so each closed one of 0, 1 and 2
// is filled in turn; a number already open is left as it is. When one
// cannot be filled, the reason is said where stderr is open: nothing
// else has taken its number yet.
bool openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (isOpen(fd))
            continue;
        if (::open("/dev/null", O_RDWR | O_NOCTTY) == fd)
            continue;
        const int error = errno;
        if (isOpen(STDERR_FILENO))
            std::fprintf(stderr, "netid: cannot open /dev/null for the closed %s: %s\n",
                fd == STDIN_FILENO ? "standard input" : "standard output", std::strerror(error));
        return false;
    }
    return true;
}

} // namespace

bool prepareProcess()
{
    if (!openStandardDescriptors())
        return false;
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

} // namespace netid
