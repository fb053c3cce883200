// Where the addresses come from.
#pragma once

#include <QtCore/QList>
#include <QtNetwork/QHostAddress>

namespace netid {

// Every address entry of every interface, in the network module's order of
// interfaces and, within one, of its entries. Nothing is filtered out:
// loopback, link-local, interfaces that are down, an address carried by two
// interfaces (listed twice).
QList<QHostAddress> hostAddresses();

} // namespace netid
