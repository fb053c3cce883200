#include "process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace netid {

namespace {

// open() takes the lowest free number, so each closed one of 0, 1 and 2
// is filled in turn; a number already open is left as it is.
bool openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (::open("/dev/null", O_RDWR | O_NOCTTY) != fd)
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
