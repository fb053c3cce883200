#include "reportfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace netid {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands at name and may not be replaced: refused as it always was,
// though a rename would not write through any of them, because callers
// rely on a planted name being reported rather than removed.
QString refusal(const char *name)
{
    struct stat status { };
    // A working directory removed under netid takes no new file: said as
    // such, where O_TMPFILE's refusal would read "Operation not permitted".
    if (::stat(".", &status) == 0 && status.st_nlink == 0)
        return systemReason(ENOENT);
    if (::lstat(name, &status) != 0)
        return errno == ENOENT ? QString() : systemReason(errno);
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("Is a symbolic link (not followed)");
    if (S_ISDIR(status.st_mode))
        return systemReason(EISDIR);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("Not a regular file");
    // Another name of a file elsewhere, which whoever made the link may
    // want gone no more than written.
    if (status.st_nlink > 1)
        return QStringLiteral("Has other hard links (not written)");
    // A report the user may not write is the owner's to keep, even in a
    // folder that would let it be renamed over; root may. access() asks
    // the kernel without opening the file, which would break (or wait
    // for) another user's lease on it.
    if (::access(name, W_OK) != 0)
        return systemReason(errno);
    return QString();
}

QByteArray descriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// A file with no name in the working directory, which a kill leaves
// nowhere; -1 where the kernel or the file system has no O_TMPFILE (with
// errno EOPNOTSUPP), or where /proc, through which an unprivileged process
// gives it a name, is not mounted.
int unnamedFile()
{
#ifdef O_TMPFILE
    const int fd = ::open(".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // An older kernel takes O_TMPFILE for O_DIRECTORY (EISDIR).
        if (errno == EISDIR || errno == EINVAL)
            errno = EOPNOTSUPP;
        return -1;
    }
    struct stat status { };
    if (::lstat(descriptorPath(fd).constData(), &status) != 0) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// A file of a new private name; O_EXCL with O_NOFOLLOW makes it or fails,
// never opening what another user planted at that name.
int privateFile(QString *privateName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *privateName = privateNameFor("interfaces.txt");
        const int fd = ::open(privateName->toLatin1().constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                privateName->clear();
            return fd;
        }
    }
    privateName->clear();
    return -1;
}

// Gives the unnamed file fd a private name (linkat cannot replace one).
bool linkPrivately(int fd, QString *privateName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = privateNameFor("interfaces.txt");
        if (::linkat(AT_FDCWD, descriptorPath(fd).constData(), AT_FDCWD,
                candidate.toLatin1().constData(), AT_SYMLINK_FOLLOW)
            == 0) {
            *privateName = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

NewReportFile::~NewReportFile()
{
    if (!m_privateName.isEmpty())
        ::unlink(m_privateName.toLatin1().constData());
}

// The file is made with mode 0666 less the umask, and is owned by whoever
// runs netid: nothing of an earlier file (its owner, its mode) is kept.
QString NewReportFile::open()
{
    const QString refused = refusal(m_name);
    if (!refused.isEmpty())
        return refused;
    int fd = unnamedFile();
    if (fd < 0 && errno == EOPNOTSUPP)
        fd = privateFile(&m_privateName);
    if (fd < 0)
        return systemReason(errno);
    if (!m_file.open(
            fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return m_file.errorString();
    }
    return QString();
}

// A kill between the link and the rename leaves the whole new report
// under its private name; at any other moment it leaves nothing of netid's.
QString NewReportFile::replace()
{
    const int fd = m_file.handle();
    if (::fsync(fd) != 0)
        return systemReason(errno);
    if (m_privateName.isEmpty() && !linkPrivately(fd, &m_privateName))
        return systemReason(errno);
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return m_file.errorString();
    if (::rename(m_privateName.toLatin1().constData(), m_name) != 0)
        return systemReason(errno);
    m_privateName.clear();
    return QString();
}

} // namespace netid
