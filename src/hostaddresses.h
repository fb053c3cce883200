// Where the addresses come from.
#pragma once

#include <QtCore/QList>
#include <QtCore/QVector>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>

#include <optional>

namespace netid {

// Every interface of the host, up or down (QNetworkInterface::allInterfaces()).
QList<QNetworkInterface> hostInterfaces();

// Every address entry of the interfaces, in the network module's order of
// interfaces and, within one, of its entries. Nothing is filtered out:
// loopback, link-local, interfaces that are down, an address carried by two
// interfaces (listed twice). A vector, not a list: Qt 5's QList would
// allocate every address on its own.
QVector<QHostAddress> hostAddresses(const QList<QNetworkInterface> &interfaces);

// The host's interfaces and their addresses, kept together so that netid
// can leave without taking the interfaces apart (see main.cpp).
struct HostNetwork {
    QList<QNetworkInterface> interfaces;
    QVector<QHostAddress> addresses;
};

// The interfaces and addresses of the host, or nothing when they could not
// be read. Only Windows can tell: it always lists its loopback
// pseudo-interface, so no address at all means the query failed, and it is
// asked again a few times before netid gives up. Elsewhere an empty list is
// a host's real answer (a network namespace can have no address at all).
std::optional<HostNetwork> readHostNetwork();

} // namespace netid
