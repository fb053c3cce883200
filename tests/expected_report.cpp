// Prints the report netid must write on this host, built from the system's
// own view (iproute2's `ip -o addr`, the kernel's host name, the resolver's
// file), never from netid itself: for checks that run a release build of
// netid where the tests cannot go, such as minimal Debian roots.
#include "systemview.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstdio>

static QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int main(int argc, char *argv[])
{
    // QProcess, which runs ip, wants an application object.
    const QCoreApplication app(argc, argv);
    const systemview::Output ip
        = systemview::run(systemview::ipTool(), { QStringLiteral("-o"), QStringLiteral("addr") });
    if (!ip.ok()) {
        std::fprintf(stderr, "expected_report: ip -o addr failed: %s\n", ip.stdErr.constData());
        return 1;
    }
    const QByteArray hostName = readFile(QStringLiteral("/proc/sys/kernel/hostname")).trimmed();
    const QByteArray resolvConf = readFile(QStringLiteral("/etc/resolv.conf"));
    const QByteArray report = systemview::report(systemview::addressLines(ip.stdOut), hostName,
        systemview::domainName(resolvConf, hostName));
    const auto size = static_cast<size_t>(report.size());
    if (std::fwrite(report.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
