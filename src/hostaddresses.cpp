#include "hostaddresses.h"

#include <QtNetwork/QNetworkAddressEntry>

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

} // namespace netid
