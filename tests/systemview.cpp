#include "systemview.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <algorithm>

namespace systemview {

Output run(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Output output;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        output.stdErr = program.toLocal8Bit()
            + " did not run to its end: " + process.errorString().toLocal8Bit();
        return output;
    }
    output.exitCode = process.exitCode();
    output.stdOut = process.readAllStandardOutput();
    output.stdErr = process.readAllStandardError();
    return output;
}

QString ipTool()
{
    const QStringList sbin { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
        QStringLiteral("/usr/bin"), QStringLiteral("/bin") };
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ip"));
    return onPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("ip"), sbin) : onPath;
}

// An address line of `ip -o addr` reads, fields apart by blanks:
//   4: eth0    inet6 fe80::fc:ff:fe00:1/64 scope link \       valid_lft ...
// An interface without addresses gets a line of its link instead, which
// names no address family.
QList<QByteArray> addressLines(const QByteArray &ipOneLineOutput)
{
    QList<QByteArray> lines;
    const QList<QByteArray> ipLines = ipOneLineOutput.split('\n');
    for (const QByteArray &ipLine : ipLines) {
        const QList<QByteArray> fields = ipLine.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        const QByteArray &interfaceName = fields.at(1);
        const QByteArray &family = fields.at(2);
        if (family != "inet" && family != "inet6")
            continue;
        QByteArray address = fields.at(3).split('/').first();
        const auto scope = fields.indexOf("scope");
        if (family == "inet6" && scope >= 0 && fields.value(scope + 1) == "link")
            address += '%' + interfaceName;
        const QByteArray type = family == "inet" ? "IPv4" : "IPv6";
        lines.append(QByteArray::number(lines.size() + 1) + ". " + address + " Type: " + type);
    }
    return lines;
}

// Linux: QHostInfo::localDomainName() (src/network/kernel/qhostinfo_unix.cpp,
// the same in Qt 5.15 and 6.4) fills a resolver state with the C library's
// res_ninit() and returns QUrl::fromAce() of its defdname, or else of
// dnsrch[0]. With glibc that second try adds nothing: dnsrch[0] is defdname
// itself when there is a search list, and null when there is none. Qt's own
// parse of resolv.conf serves only where there is neither res_ninit() nor
// res_init(), which glibc always has. So the name is read here as glibc
// reads it, apart from netid, and only the last step is Qt's: fromAce()
// (src/corelib/io/qurlidna.cpp) of the Qt Core netid is built with.
//
// fromAce() lower-cases; decodes "xn--" labels only under the top-level
// domains of QUrl::idnWhitelist(), the same list on both lines ("de" is on
// it, "example" is not); and gives an empty name for one that breaks the
// host-name rules: an empty label, a label over 63 characters or with a
// hyphen at an end, an ASCII character other than a letter, digit, hyphen
// or underscore. The lines differ in the decoding itself: 6.4 follows
// UTS #46 and leaves the whole name in ACE when one of its labels cannot be
// decoded, 5.15 follows IDNA 2003 and decides label by label. Calling the
// line's own fromAce() follows each as it is.
QByteArray domainName(const QByteArray &resolvConf, const QByteArray &hostName)
{
    QByteArray domain;
    const QList<QByteArray> lines = resolvConf.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && (fields.first() == "domain" || fields.first() == "search"))
            domain = fields.at(1);
    }
    const auto dot = hostName.indexOf('.');
    if (domain.isEmpty() && dot >= 0)
        domain = hostName.mid(dot + 1);
    // The resolver's bytes are UTF-8 text: a name outside ASCII is given
    // to fromAce() in its ACE form, and one that is not UTF-8 is invalid.
    const QString text = QString::fromUtf8(domain);
    if (text.toUtf8() != domain)
        return QByteArray();
    return QUrl::fromAce(QUrl::toAce(text)).toUtf8();
}

QByteArray report(
    const QList<QByteArray> &addressLines, const QByteArray &hostName, const QByteArray &domainName)
{
    QByteArray text;
    for (const QByteArray &line : addressLines)
        text += line + '\n';
    return text + "Host name: " + hostName + "\nDomain name: " + domainName + '\n';
}

static QByteArray withoutScope(const QByteArray &address)
{
    return address.left(address.indexOf('%') < 0 ? address.size() : address.indexOf('%'));
}

static QByteArray view(QList<QByteArray> addresses, const QByteArray &hostName)
{
    std::sort(addresses.begin(), addresses.end());
    QByteArray text;
    for (const QByteArray &address : addresses)
        text += address + '\n';
    return text + "host " + hostName + '\n';
}

// Lines such as "    IPv6 address. . . . . : fe80::1%4" (Wine) or
// "   Link-local IPv6 Address . . . : fe80::1%12(Preferred)" (Windows).
static QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray hostReport(QByteArray *ipError)
{
    const Output ip = run(ipTool(), { QStringLiteral("-o"), QStringLiteral("addr") });
    *ipError = ip.ok()        ? QByteArray()
        : ip.stdErr.isEmpty() ? "exit status " + QByteArray::number(ip.exitCode)
                              : ip.stdErr;
    const QByteArray hostName = readFile(QStringLiteral("/proc/sys/kernel/hostname")).trimmed();
    QByteArray resolvConf = readFile(QStringLiteral("/etc/resolv.conf"));
    const QByteArray localDomain = qgetenv("LOCALDOMAIN");
    if (!localDomain.isEmpty())
        resolvConf += "\ndomain " + localDomain + '\n';
    return report(addressLines(ip.ok() ? ip.stdOut : QByteArray()), hostName,
        domainName(resolvConf, hostName));
}

QByteArray ipconfigView(const QByteArray &ipconfigOutput)
{
    QList<QByteArray> addresses;
    QByteArray hostName;
    const QList<QByteArray> lines = ipconfigOutput.split('\n');
    for (const QByteArray &line : lines) {
        const auto colon = line.indexOf(" : ");
        if (colon < 0)
            continue;
        const QByteArray label = line.left(colon).toLower();
        QByteArray value = line.mid(colon + 3).trimmed();
        if (value.contains('('))
            value = value.left(value.indexOf('('));
        if (label.contains("ipv4 address"))
            addresses.append(value + " IPv4");
        else if (label.contains("ipv6 address"))
            addresses.append(withoutScope(value) + " IPv6");
        else if (label.contains("host name") || label.contains("hostname"))
            hostName = value;
    }
    return view(addresses, hostName);
}

QByteArray reportView(const QByteArray &report)
{
    QList<QByteArray> addresses;
    QByteArray hostName;
    QList<QByteArray> lines = report.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        addresses.append("unended last line " + lines.last());
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        else
            addresses.append("no CR LF at the end of " + line);
        const int fromEnd = int(lines.size()) - i;
        if (line.startsWith("Host name: ") || line.startsWith("Domain name: ")) {
            const bool host = line.startsWith("Host name: ");
            if (fromEnd != (host ? 2 : 1))
                addresses.append("out of place " + line);
            if (host)
                hostName = line.mid(11);
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        const bool addressLine = fields.size() == 4 && fields.at(2) == "Type:"
            && (fields.at(3) == "IPv4" || fields.at(3) == "IPv6") && fromEnd > 2;
        if (!addressLine)
            addresses.append("unexpected " + line);
        else if (fields.first() != QByteArray::number(i + 1) + '.')
            addresses.append("misnumbered " + line);
        else
            addresses.append(withoutScope(fields.at(1)) + ' ' + fields.at(3));
    }
    if (lines.size() < 2 || !lines.at(lines.size() - 1).startsWith("Domain name: "))
        addresses.append("no domain name line at the end");
    return view(addresses, hostName);
}

} // namespace systemview
