#include "reportfile.h"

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
// is there already, whatever it is). Qt writes it with WriteFile(), so
// that a failed write gives Windows' own reason.
QString NewReportFile::open()
{
    const QString name = QString::fromLatin1(m_name);
    const QString refused = refusal(name);
    if (!refused.isEmpty())
        return refused;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_privateName = privateNameFor(m_name);
        m_file.setFileName(m_privateName);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return QString();
        const bool taken
            = GetFileAttributesW(wide(m_privateName).c_str()) != INVALID_FILE_ATTRIBUTES;
        m_privateName.clear();
        if (!taken)
            return m_file.errorString();
    }
    return systemReason(ERROR_FILE_EXISTS);
}

// Qt gives no handle of its own to flush, and shares none for writing:
// the file is closed, then opened again, and that handle flushes the
// file's buffers all the same.
QString NewReportFile::replace()
{
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return m_file.errorString();
    const std::wstring privateName = wide(m_privateName);
    {
        const Handle flushing(CreateFileW(privateName.c_str(), GENERIC_WRITE, 0, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!flushing.isValid() || !FlushFileBuffers(flushing.get()))
            return systemReason(GetLastError());
    }
    if (!MoveFileExW(privateName.c_str(), wide(QString::fromLatin1(m_name)).c_str(),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return systemReason(GetLastError());
    m_privateName.clear();
    return QString();
}

} // namespace netid
