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

// Writes the whole report to device, its names in the locale's encoding
// and the interface name that scopes a link-local address as the system's
// own bytes (on Windows, in the ANSI code page like the names). Each line
// is ended as the platform ends a text line (CR LF on Windows, LF
// elsewhere) and handed to the device in one write as soon as it is
// complete, so that an interrupted run leaves only complete lines. The
// device is written as it is: open it without QIODevice::Text, which would
// split a line in two writes on Windows. Returns false as soon as a line
// fails to reach the device; the device then says why.
bool writeReport(QIODevice &device, const QVector<QHostAddress> &addresses, const QString &hostName,
    const QString &domainName);

} // namespace netid
