#include "reportfile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace netid {

namespace {

// Closes the handle when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) { }
    ~Handle()
    {
        if (isValid())
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool isValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

QString systemReason(DWORD error)
{
    return qt_error_string(int(error));
}

std::wstring wide(const QString &name)
{
    return name.toStdWString();
}

// What stands at name and may not be replaced, looked at as itself
// (FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction is not
// followed), and opened for writing without being written: a file the
// user may not write (read-only, or its ACL) stays the owner's, a
// directory is refused. Under Wine a Unix symbolic link shows as the file
// it names, not as a reparse point; it is then replaced as a name, and
// the file it names is never written.
QString refusal(const QString &name)
{
    const Handle probe(CreateFileW(wide(name).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_DATA,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe.isValid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? QString() : systemReason(error);
    }
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(probe.get(), &information))
        return systemReason(GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("Is a symbolic link or another reparse point (not followed)");
    if (GetFileType(probe.get()) != FILE_TYPE_DISK
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return QStringLiteral("Not a regular file");
    if (information.nNumberOfLinks > 1)
        return QStringLiteral("Has other hard links (not written)");
    return QString();
}

} // namespace

NewReportFile::~NewReportFile()
{
    m_file.close();
    if (!m_privateName.isEmpty())
        DeleteFileW(wide(m_privateName).c_str());
}

// The new file is made under a private name (CREATE_NEW: never one that
// is there already, whatever it is), shared with no one while it is
// written.
QString NewReportFile::open()
{
    const QString name = QString::fromLatin1(m_name);
    const QString refused = refusal(name);
    if (!refused.isEmpty())
        return refused;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        m_privateName = privateNameFor(m_name);
        handle = CreateFileW(wide(m_privateName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            const DWORD error = GetLastError();
            m_privateName.clear();
            return systemReason(error);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        m_privateName.clear();
        return systemReason(ERROR_FILE_EXISTS);
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return systemReason(ERROR_TOO_MANY_OPEN_FILES);
    }
    if (!m_file.open(
            fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return m_file.errorString();
    }
    return QString();
}

QString NewReportFile::replace()
{
    if (!FlushFileBuffers(HANDLE(_get_osfhandle(m_file.handle()))))
        return systemReason(GetLastError());
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return m_file.errorString();
    if (!MoveFileExW(wide(m_privateName).c_str(), wide(QString::fromLatin1(m_name)).c_str(),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return systemReason(GetLastError());
    m_privateName.clear();
    return QString();
}

} // namespace netid
