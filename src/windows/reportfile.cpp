#include "reportfile.h"

#include <QtCore/QFile>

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

} // namespace

// The name is first opened as itself (FILE_FLAG_OPEN_REPARSE_POINT: a
// symbolic link or junction is not followed), made when missing, and only
// looked at. While that handle is held without FILE_SHARE_DELETE, the name
// can be neither removed nor renamed, so the file Qt then opens, emptied,
// is the one that was looked at.
QString openReportFile(QFile &file, const char *name)
{
    file.setFileName(QString::fromLatin1(name));
    const std::wstring wideName = file.fileName().toStdWString();
    const Handle probe(
        CreateFileW(wideName.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!probe.isValid())
        return systemReason(GetLastError());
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString();
    return QString();
}

} // namespace netid
