// Prints the report netid must write on this host, built from the system's
// own view (iproute2's `ip -o addr`, the kernel's host name, the resolver's
// file), never from netid itself: for checks that run a release build of
// netid where the tests cannot go, such as minimal Debian roots.
#include "systemview.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // QProcess, which runs ip, wants an application object.
    const QCoreApplication app(argc, argv);
    QByteArray ipError;
    const QByteArray report = systemview::hostReport(&ipError);
    if (!ipError.isEmpty()) {
        std::fprintf(stderr, "expected_report: ip -o addr failed: %s\n", ipError.constData());
        return 1;
    }
    const auto size = static_cast<size_t>(report.size());
    if (std::fwrite(report.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
