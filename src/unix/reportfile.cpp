#include "reportfile.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace netid {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notWritableReason(const struct stat &status)
{
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("Is a symbolic link (not followed)");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("Not a regular file");
    // Another name of a file elsewhere, which whoever planted the link may
    // not write; truncating it would destroy that file.
    if (status.st_nlink > 1)
        return QStringLiteral("Has other hard links (not written)");
    return QString();
}

// Why open() refused the name: a symbolic link (O_NOFOLLOW), a FIFO with no
// reader or a socket (O_NONBLOCK) are said as such; anything else in the
// system's words.
QString openFailureReason(const char *name, int error)
{
    struct stat status { };
    if (::lstat(name, &status) == 0 && !S_ISDIR(status.st_mode)) {
        const QString reason = notWritableReason(status);
        if (!reason.isEmpty())
            return reason;
    }
    return systemReason(error);
}

} // namespace

// The name is opened without following a symbolic link and without
// waiting for a FIFO's reader, and without truncation: only once fstat()
// has shown a regular file of one name is it emptied. A file planted
// between open() and fstat() is the one fstat() looks at.
//
// The name is ASCII and needs no conversion: Qt 5 would ask the C library
// for the locale, and build its codecs, the first time it converts one.
QString openReportFile(QFile &file, const char *name)
{
    const int fd
        = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return openFailureReason(name, errno);

    const auto refuse = [fd](const QString &reason) {
        ::close(fd);
        return reason;
    };
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return refuse(systemReason(errno));
    const QString notWritable = notWritableReason(status);
    if (!notWritable.isEmpty())
        return refuse(notWritable);
    if (::ftruncate(fd, 0) != 0)
        return refuse(systemReason(errno));
    // Regular files ignore O_NONBLOCK; it is cleared all the same, so the
    // writes block as on any file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        return refuse(systemReason(errno));

    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return refuse(file.errorString());
    return QString();
}

} // namespace netid
