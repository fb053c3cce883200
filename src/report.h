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

// The most bytes the writer hands the device at once.
constexpr qint64 reportBlockSize = 64 * 1024;

// Writes the whole report to device, the names as the bytes given (see
// hostnames.h), and the interface name that scopes a link-local address as
// the system's own bytes (on Windows, in the ANSI code page like the
// names). A control byte (below 0x20, and 0x7f) in a name is written as
// the four characters \xHH, its value in two lower-case hexadecimal
// digits, so that no name can end a line or begin another; every other
// byte is the name's own, a backslash too. Each line is ended as the
// platform ends a text line (CR LF on Windows, LF elsewhere); the lines
// reach the device in blocks of at most reportBlockSize bytes (a longer
// line alone), so that a large report costs a few system calls rather
// than one a line. The device is written as it is: open it without
// QIODevice::Text, which would split a block on Windows. Returns whether
// every block reached the device whole; when one did not, the device says
// why and the writer stops there.
bool writeReport(QIODevice &device, const QVector<QHostAddress> &addresses,
    const QByteArray &hostName, const QByteArray &domainName);

} // namespace netid
