// Where the host name and the domain name come from, as the bytes the
// report carries.
#pragma once

#include <QtCore/QByteArray>

namespace netid {

struct HostNames {
    QByteArray host;
    QByteArray domain;
};

// Linux: the host name as the kernel holds it (uname), byte for byte,
// UTF-8 or not; the domain name as the C library's resolver gives it
// (res_ninit(): LOCALDOMAIN, else the last "domain" or "search" line of
// resolv.conf, else the host name after its first dot), read as UTF-8 and
// normalised as Qt's network module normalises a domain name (lower-cased,
// an internationalised label decoded only under the top-level domains Qt
// admits, else kept in its ACE form; empty when the name breaks the
// host-name rules, a byte that is not UTF-8 included), written in UTF-8.
// Nothing here depends on the locale.
//
// Windows: Qt's QHostInfo::localHostName() and localDomainName(), in the
// ANSI code page, as Windows' own tools write them.
HostNames readHostNames();

} // namespace netid
