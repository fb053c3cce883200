// The address report: one numbered line per address, then the host name and
// the domain name. The writer knows nothing of files, so tests can hand it
// any list of addresses and any device.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtNetwork/QHostAddress>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

namespace netid {

// How much of the report reached the device.
struct WriteResult {
    bool complete = false; // every line, whole
    qint64 wholeLineBytes = 0; // the bytes of the lines that reached it whole
};

// Writes the whole report to device: its names in UTF-8 (on Windows, in
// the ANSI code page), and the interface name that scopes a link-local
// address as the system's own bytes (on Windows, in the ANSI code page like
// the names). Each line is ended as the platform ends a text line (CR LF on
// Windows, LF elsewhere) and handed to the device in one write as soon as
// it is complete, so that an interrupted run leaves only complete lines.
// The device is written as it is: open it without QIODevice::Text, which
// would split a line in two writes on Windows. Stops at the first line
// that fails to reach the device whole; the device then says why, and the
// caller may cut it back to wholeLineBytes.
WriteResult writeReport(QIODevice &device, const QVector<QHostAddress> &addresses,
    const QString &hostName, const QString &domainName);

} // namespace netid
