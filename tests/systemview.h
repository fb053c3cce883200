// What the system itself says about its network identity, read with tools
// netid doesn't use (iproute2, the kernel's files, the resolver's file), so
// a test can build the report it expects without asking netid. The one
// step taken with Qt's own code is the domain name's normalisation: Qt
// Core's QUrl::fromAce(), which Qt's network module applies to the
// resolver's name.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

namespace systemview {

// What a program printed and its exit status (-1 when it did not run to
// its end, with the reason in stdErr).
struct Output {
    int exitCode = -1;
    QByteArray stdOut;
    QByteArray stdErr;
    bool ok() const { return exitCode == 0; }
};
Output run(const QString &program, const QStringList &arguments,
    const QString &workingDirectory = QString());

// The path of iproute2's ip, or an empty string where there is none.
QString ipTool();

// One expected report line per address line of `ip -o addr`'s output, in
// ip's order: the counter, the address without its prefix length, "%" and
// the interface name for a link-local IPv6 address, the type.
QList<QByteArray> addressLines(const QByteArray &ipOneLineOutput);

// The domain name netid reports for a resolv.conf text and the host name:
// the C library's resolver takes the first name of the last "domain" or
// "search" line, else the host name after its first dot; Qt's network
// module hands that on normalised by QUrl::fromAce() (lower-cased,
// internationalised labels decoded under the top-level domains Qt admits,
// empty when the name breaks the host-name rules). The resolver's bytes are
// read as UTF-8, and the name is given in UTF-8.
QByteArray domainName(const QByteArray &resolvConf, const QByteArray &hostName);

// The whole report for these address lines and names.
QByteArray report(const QList<QByteArray> &addressLines, const QByteArray &hostName,
    const QByteArray &domainName);

// Linux: the report this host should give now, from `ip -o addr`, the
// kernel's host name and the resolver's file (with LOCALDOMAIN, which the C
// library lets override its domain). When ip fails, the report is built
// without address lines and *ipError holds ip's reason.
QByteArray hostReport(QByteArray *ipError);

// Windows: ipconfig /all's addresses, sorted, each with its family and
// without its scope or its "(Preferred)", then its host name, one to a line:
//   192.0.2.2 IPv4
//   fe80::1 IPv6
//   host vm
QByteArray ipconfigView(const QByteArray &ipconfigOutput);

// The same view of a Windows report: its address lines, sorted and without
// scopes, then its host name. Whatever is not a report as Windows must
// have it shows among them, so the views differ: a line out of its place
// in the count ("misnumbered"), a line that is neither an address line nor
// a name line in its place ("unexpected", "out of place"), a line end
// other than CR LF, a missing domain line.
QByteArray reportView(const QByteArray &report);

} // namespace systemview
