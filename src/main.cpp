// netid: writes the host's network identity to interfaces.txt in the
// working directory. Arguments are ignored; nothing is read from stdin.
//
// Exit status: 0 when the whole report reached the file, and nothing is
// printed; 1 when the file could not be opened or written, with one line on
// stderr naming the file and the system's reason (a line that reached the
// file only in part is cut off again), or when the interfaces could not be
// read, with one line saying so and an earlier report left as it was.

#include "encoding.h"
#include "hostaddresses.h"
#include "report.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtNetwork/QHostInfo>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const char reportFileName[] = "interfaces.txt";

int fail(const char *what, const QFile &file, const QString &reason)
{
    std::fprintf(
        stderr, "netid: cannot %s %s: %s\n", what, qPrintable(file.fileName()), qPrintable(reason));
    return 1;
}

int fail(const char *what, const QFile &file)
{
    return fail(what, file, file.errorString());
}

} // namespace

int main(int argc, char *argv[])
{
    netid::useUtf8Encoding();
    // Qt's network module expects an application object where it finds the
    // resolver through QLibrary: without one, QHostInfo::localDomainName()
    // prints a QObject::connect warning on stderr. Giving Qt the object it
    // expects keeps that away at its cause, where a message filter would
    // also hide warnings worth seeing. No event loop is run, and the
    // arguments it keeps are never looked at. Without QLibrary (the static
    // Linux build links the resolver in) and on Windows (the domain name
    // comes from GetNetworkParams) nothing netid calls needs one, and its
    // constructor would only cost: on Qt 5 it reads the whole locale from
    // the C library, on Windows the exe's version resource through
    // version.dll.
#if QT_CONFIG(library) && !defined(Q_OS_WIN)
    const QCoreApplication application(argc, argv);
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
#endif

    // Everything is gathered before the file is truncated, so that a query
    // that fails leaves an earlier report as it was.
    QString queryFailure;
    const std::optional<netid::HostNetwork> network = netid::readHostNetwork(&queryFailure);
    if (!network) {
        std::fprintf(stderr, "netid: cannot read the network interfaces%s%s\n",
            queryFailure.isEmpty() ? "" : ": ", qPrintable(queryFailure));
        return 1;
    }
    const QString hostName = QHostInfo::localHostName();
    const QString domainName = QHostInfo::localDomainName();

    // Unbuffered: the writer hands over each line whole, once, as soon as it
    // is complete, so it may as well go to the file without a copy in
    // QFile's own buffer. Not QIODevice::Text: the writer ends lines as the
    // platform does, and text mode would split each line in two writes on
    // Windows.
    QFile file(QString::fromLatin1(reportFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail("open", file);
    // Asked before closing: close() clears the error of a failed write.
    const netid::WriteResult written
        = netid::writeReport(file, network->addresses, hostName, domainName);
    if (!written.complete) {
        // Whole lines only: a line the disk took in part is cut off again.
        const QString reason = file.errorString();
        file.resize(written.wholeLineBytes);
        return fail("write", file, reason);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail("write", file);
    // The report is complete and closed. netid leaves without taking apart,
    // one by one, the tens of thousands of small objects a large host's
    // interfaces and addresses are held in (a fifth of its instructions at
    // 10,000 addresses): the system takes the memory back whole.
    std::_Exit(0);
}
