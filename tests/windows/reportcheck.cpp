// reportcheck REPORT: exit 0 when the report's addresses and host name are
// what Wine's own ipconfig /all shows (the view tst_netid compares), else
// print both views and exit 1.

#include "systemview.h"

#include <QtCore/QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: reportcheck REPORT\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "reportcheck: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray report = systemview::reportView(file.readAll());
    const systemview::Output ipconfig
        = systemview::run(QStringLiteral("ipconfig"), { QStringLiteral("/all") });
    if (!ipconfig.ok()) {
        std::fprintf(
            stderr, "reportcheck: ipconfig /all failed: %s\n", ipconfig.stdErr.constData());
        return 1;
    }
    const QByteArray expected = systemview::ipconfigView(ipconfig.stdOut);
    if (report == expected)
        return 0;
    std::fprintf(stderr, "reportcheck: the report shows\n%s\nipconfig /all shows\n%s\n",
        report.constData(), expected.constData());
    return 1;
}
