// netid: writes the host's network identity to interfaces.txt in the
// working directory. Arguments are ignored; nothing is read from stdin.
//
// Exit status: 0 when the whole report took the place of interfaces.txt,
// and nothing is printed; 1 when the file could not be opened or written,
// with one line on stderr naming the file and the reason, or when the
// interfaces could not be read, with one line saying so. On every failure
// an earlier report is left as it was.

#include "hostaddresses.h"
#include "hostnames.h"
#include "process.h"
#include "report.h"
#include "reportfile.h"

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

    // Everything is gathered before the new file is made, so that a query
    // that fails makes nothing.
    QString queryFailure;
    const std::optional<netid::HostNetwork> network = netid::readHostNetwork(&queryFailure);
    if (!network) {
        std::fprintf(stderr, "netid: cannot read the network interfaces%s%s\n",
            queryFailure.isEmpty() ? "" : ": ", qPrintable(queryFailure));
        return 1;
    }
    const netid::HostNames names = netid::readHostNames();

    netid::NewReportFile report(reportFileName);
    const QString openFailure = report.open();
    if (!openFailure.isEmpty())
        return fail("open", openFailure);
    if (!netid::writeReport(report.file(), network->addresses, names.host, names.domain))
        return fail("write", report.file().errorString());
    const QString replaceFailure = report.replace();
    if (!replaceFailure.isEmpty())
        return fail("write", replaceFailure);
    // The report is complete and in place. netid leaves without taking apart,
    // one by one, the tens of thousands of small objects a large host's
    // interfaces and addresses are held in (a fifth of its instructions at
    // 10,000 addresses): the system takes the memory back whole.
    std::_Exit(0);
}
