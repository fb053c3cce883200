// Where the addresses come from.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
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
// be read, with the system's reason in *reason where Qt gave one (else it
// is left empty). Qt says why only in a warning of its own, which is taken
// here rather than printed: netid's message is the one line on stderr.
//
// An empty list of interfaces is a failed query: every Linux network
// namespace has its loopback interface, up or down, and Windows always
// lists its loopback pseudo-interface. Interfaces without a single address
// are a real answer on Linux (a namespace whose loopback is down), but not
// on Windows, whose loopback always carries one. Windows is asked again a
// few times before netid gives up; on Linux a refused netlink socket stays
// refused, so it is asked once.
std::optional<HostNetwork> readHostNetwork(QString *reason);

} // namespace netid
