// The address report: one numbered line per address, then the host name and
// the domain name. The writer knows nothing of files, so tests can hand it
// any list of addresses and any stream.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

QT_BEGIN_NAMESPACE
class QTextStream;
QT_END_NAMESPACE

namespace netid {

// "IPv4", "IPv6", or "Uknown" for an address of neither family (the
// misspelling is kept: stored reports and the scripts reading them use it).
QString typeLabel(const QHostAddress &address);

// The text of one address line, without its line ending, e.g.
// "2. 10.0.0.7 Type: IPv4".
QString addressLine(int counter, const QHostAddress &address);

// Writes the whole report to out in the locale's encoding, flushing after
// every line so that an interrupted run leaves only complete lines. Returns
// false as soon as a line fails to reach the device; the device then says
// why.
bool writeReport(QTextStream &out, const QList<QHostAddress> &addresses, const QString &hostName,
    const QString &domainName);

} // namespace netid
