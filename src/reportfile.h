// Where the report is opened: interfaces.txt in the working directory,
// which others may be able to write (a shared download folder, /tmp), and
// which netid may be running in as root or as the administrator.
#pragma once

#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QFile;
QT_END_NAMESPACE

namespace netid {

// Opens the file called name (ASCII, in the working directory) as file, an
// unopened QFile, for writing, emptied, unbuffered, without
// QIODevice::Text. It is opened only as a
// regular file of its own: a symbolic link (or on Windows any reparse
// point) of that name is never followed, and a FIFO, a device or a socket
// is never written to, nor waited on. Returns an empty string when the
// file is open, else the reason it was not, in words for netid's message;
// nothing has been written anywhere then.
QString openReportFile(QFile &file, const char *name);

} // namespace netid
