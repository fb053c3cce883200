#include "adapters.h"

#include <QtNetwork/QNetworkInterface>

#include <vector>

// winsock2.h first: it is what iptypes.h needs, and it brings windows.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

namespace netid {

namespace {

constexpr ULONG qtFlags
    = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_MULTICAST;

// The adapters as GetAdaptersAddresses() gives them with FLAGS, in a buffer
// of IP_ADAPTER_ADDRESSES for their alignment. The list can outgrow the
// size Windows asked for while an adapter comes up: a few tries ride that
// out, as Qt's does once.
struct Adapters {
    ULONG status = ERROR_NO_DATA;
    std::vector<IP_ADAPTER_ADDRESSES> buffer;

    const IP_ADAPTER_ADDRESSES *first() const
    {
        return status == ERROR_SUCCESS && !buffer.empty() ? buffer.data() : nullptr;
    }
};

Adapters queryAdapters(ULONG flags)
{
    Adapters adapters;
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 3; ++attempt) {
        adapters.buffer.resize(
            (size + sizeof(IP_ADAPTER_ADDRESSES) - 1) / sizeof(IP_ADAPTER_ADDRESSES));
        size = ULONG(adapters.buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
        adapters.status
            = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, adapters.buffer.data(), &size);
        if (adapters.status != ERROR_BUFFER_OVERFLOW)
            return adapters;
    }
    return adapters;
}

// As Qt's addressFromSockaddr() makes it: a scope from the interface's name.
QHostAddress addressOf(const SOCKADDR *socketAddress)
{
    QHostAddress address;
    if (!socketAddress)
        return address;
    if (socketAddress->sa_family == AF_INET) {
        const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(socketAddress);
        address.setAddress(quint32(ntohl(ipv4->sin_addr.s_addr)));
    } else if (socketAddress->sa_family == AF_INET6) {
        const auto *ipv6 = reinterpret_cast<const sockaddr_in6 *>(socketAddress);
        address.setAddress(ipv6->sin6_addr.s6_addr);
        if (ipv6->sin6_scope_id)
            address.setScopeId(QNetworkInterface::interfaceNameFromIndex(int(ipv6->sin6_scope_id)));
    }
    return address;
}

} // namespace

std::optional<QVector<QHostAddress>> addressesWithoutPrefixes()
{
    if (queryAdapters(qtFlags).status != ERROR_INVALID_DATA)
        return std::nullopt;
    const Adapters adapters = queryAdapters(qtFlags & ~ULONG(GAA_FLAG_INCLUDE_PREFIX));
    if (!adapters.first())
        return std::nullopt;
    QVector<QHostAddress> addresses;
    for (auto adapter = adapters.first(); adapter; adapter = adapter->Next) {
        for (auto unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            if (unicast->DadState != IpDadStateInvalid)
                addresses.append(addressOf(unicast->Address.lpSockaddr));
        }
    }
    return addresses;
}

} // namespace netid
