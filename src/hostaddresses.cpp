#include "hostaddresses.h"

#include <QtNetwork/QNetworkAddressEntry>

#ifdef Q_OS_WIN
#include <QtCore/QThread>
#endif

namespace netid {

QList<QNetworkInterface> hostInterfaces()
{
    return QNetworkInterface::allInterfaces();
}

// QNetworkInterface::allAddresses() would be the obvious call, but since
// Qt 5 it skips interfaces that are not up, and the report lists those too.
QVector<QHostAddress> hostAddresses(const QList<QNetworkInterface> &interfaces)
{
    QVector<QHostAddress>::size_type count = 0;
    for (const QNetworkInterface &interface : interfaces)
        count += interface.addressEntries().size();
    QVector<QHostAddress> addresses;
    addresses.reserve(count);
    for (const QNetworkInterface &interface : interfaces) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses.append(entry.ip());
    }
    return addresses;
}

static HostNetwork readOnce()
{
    HostNetwork network;
    network.interfaces = hostInterfaces();
    network.addresses = hostAddresses(network.interfaces);
    return network;
}

#ifdef Q_OS_WIN
// Qt 5.15 turns any error of GetAdaptersAddresses() into an empty list, and
// asks only once more when the adapters outgrew its buffer (as they can
// while one comes up). A few more tries, a short while apart, ride out such
// a moment; a query that still fails is a failure, not an empty report.
std::optional<HostNetwork> readHostNetwork()
{
    constexpr int tries = 5;
    constexpr unsigned long pauseMs = 20;
    for (int attempt = 1;; ++attempt) {
        HostNetwork network = readOnce();
        if (!network.addresses.isEmpty())
            return network;
        if (attempt == tries)
            return std::nullopt;
        QThread::msleep(pauseMs);
    }
}
#else
std::optional<HostNetwork> readHostNetwork()
{
    return readOnce();
}
#endif

} // namespace netid
