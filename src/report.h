// The address report: one numbered line per address, then the host name and
// the domain name. The writer knows nothing of files, so tests can hand it
// any list of addresses and any device.
#pragma once

#include <QtCore/QByteArray>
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

// The most bytes the writer hands the device at once: whole lines only,
// so that the file never holds part of a line unless the disk took part
// of a block.
constexpr qint64 reportBlockSize = 64 * 1024;

// Writes the whole report to device, the names as the bytes given (see
// hostnames.h), and the interface name that scopes a link-local address as
// the system's own bytes (on Windows, in the ANSI code page like the
// names). Each line is ended as the platform ends a text line (CR LF on
// Windows, LF elsewhere); the lines reach the device in blocks of whole
// lines of at most reportBlockSize bytes (a longer line alone), so that a
// run interrupted between two writes leaves only complete lines, and a
// large report costs a few system calls rather than one a line. The device
// is written as it is: open it without QIODevice::Text, which would split
// a block on Windows. Stops at the first block that fails to reach the
// device whole; the device then says why, and the caller may cut it back
// to wholeLineBytes.
WriteResult writeReport(QIODevice &device, const QVector<QHostAddress> &addresses,
    const QByteArray &hostName, const QByteArray &domainName);

} // namespace netid
