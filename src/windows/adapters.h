// The adapters' addresses asked of Windows directly, for where Qt's own
// query is refused.
#pragma once

#include <QtCore/QVector>
#include <QtNetwork/QHostAddress>

#include <optional>

namespace netid {

// Qt 5.15 asks GetAdaptersAddresses() for the adapters' prefix lists too
// (GAA_FLAG_INCLUDE_PREFIX), though it reads none of them; Wine 10 refuses
// every query that asks for them with ERROR_INVALID_DATA, and answers the
// same query without them. When Qt's query, asked here as Qt asks it,
// fails for that reason, this asks again without the prefix lists and
// gives the addresses as Qt would list them (adapter by adapter in
// Windows' order, an address whose duplicate detection failed left out, an
// IPv6 address with a scope carrying its interface's name); otherwise, or
// when that query fails too, nothing.
std::optional<QVector<QHostAddress>> addressesWithoutPrefixes();

} // namespace netid
