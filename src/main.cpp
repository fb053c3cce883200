// netid: writes the host's network identity to interfaces.txt in the
// working directory. Arguments are ignored; nothing is read from stdin.
//
// Exit status: 0 when the whole report reached the file, and nothing is
// printed; 1 when the file could not be opened or written, with one line on
// stderr naming the file and the reason (a line that reached the file only
// in part is cut off again, and a cut-back that fails is said too), or when
// the interfaces could not be read, with one line saying so and an earlier
// report left as it was.

#include "hostaddresses.h"
#include "hostnames.h"
#include "process.h"
#include "report.h"
#include "reportfile.h"

#include <QtCore/QFile>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const char reportFileName[] = "interfaces.txt";

int fail(const char *what, const QString &reason)
{
    std::fprintf(stderr, "netid: cannot %s %s: %s\n", what, reportFileName, qPrintable(reason));
    return 1;
}

} // namespace

// The arguments are never looked at.
int main(int, char *[])
{
    if (!netid::prepareProcess())
        return 1;

    // Everything is gathered before the file is truncated, so that a query
    // that fails leaves an earlier report as it was.
    QString queryFailure;
    const std::optional<netid::HostNetwork> network = netid::readHostNetwork(&queryFailure);
    if (!network) {
        std::fprintf(stderr, "netid: cannot read the network interfaces%s%s\n",
            queryFailure.isEmpty() ? "" : ": ", qPrintable(queryFailure));
        return 1;
    }
    const netid::HostNames names = netid::readHostNames();

    QFile file;
    const QString openFailure = netid::openReportFile(file, reportFileName);
    if (!openFailure.isEmpty())
        return fail("open", openFailure);
    // Asked before closing: close() clears the error of a failed write.
    const netid::WriteResult written
        = netid::writeReport(file, network->addresses, names.host, names.domain);
    if (!written.complete) {
        // Whole lines only: a line the disk took in part is cut off again.
        QString reason = file.errorString();
        if (!file.resize(written.wholeLineBytes))
            reason += QStringLiteral("; cannot cut it back to its last whole line: ")
                + file.errorString();
        return fail("write", reason);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail("write", file.errorString());
    // The report is complete and closed. netid leaves without taking apart,
    // one by one, the tens of thousands of small objects a large host's
    // interfaces and addresses are held in (a fifth of its instructions at
    // 10,000 addresses): the system takes the memory back whole.
    std::_Exit(0);
}
