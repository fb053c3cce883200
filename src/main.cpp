// netid: writes the host's network identity to interfaces.txt in the
// working directory. Arguments are ignored; nothing is read from stdin.
//
// Exit status: 0 when the whole report reached the file, and nothing is
// printed; 1 when the file could not be opened or written, with one line on
// stderr naming the file and the system's reason, or when the interfaces
// could not be read (Windows only), with one line saying so and an earlier
// report left as it was.

#include "charactertype.h"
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

int fail(const char *what, const QFile &file)
{
    std::fprintf(stderr, "netid: cannot %s %s: %s\n", what, qPrintable(file.fileName()),
        qPrintable(file.errorString()));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's network module expects an application object on Unix: without
    // one, QHostInfo::localDomainName() prints a QObject::connect warning on
    // stderr. Giving Qt the object it expects keeps that away at its cause,
    // where a message filter would also hide warnings worth seeing. No
    // event loop is run, and the arguments it keeps are never looked at.
    // On Windows nothing netid calls needs one (the domain name comes from
    // GetNetworkParams): its constructor would only read the exe's version
    // resource for applicationVersion(), loading version.dll to do it.
    netid::useUtf8CharacterType();
#ifndef Q_OS_WIN
    const QCoreApplication application(argc, argv);
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
#endif

    // Everything is gathered before the file is truncated, so that a query
    // that fails leaves an earlier report as it was.
    const std::optional<netid::HostNetwork> network = netid::readHostNetwork();
    if (!network) {
        std::fprintf(stderr, "netid: cannot read the network interfaces\n");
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
    if (!netid::writeReport(file, network->addresses, hostName, domainName))
        return fail("write", file);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail("write", file);
    // The report is complete and closed. netid leaves without taking apart,
    // one by one, the tens of thousands of small objects a large host's
    // interfaces and addresses are held in (a fifth of its instructions at
    // 10,000 addresses): the system takes the memory back whole.
    std::_Exit(0);
}
