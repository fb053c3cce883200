#include "hostnames.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <algorithm>

#include <netinet/in.h>
#include <resolv.h>
#include <sys/utsname.h>

namespace netid {

namespace {

// Qt's QHostInfo::localHostName() decodes the kernel's name in the locale's
// encoding, which turns a byte that is not UTF-8 into U+FFFD: the report
// keeps the kernel's own bytes instead.
QByteArray kernelHostName()
{
    utsname names {};
    if (::uname(&names) != 0)
        return QByteArray();
    return QByteArray(names.nodename);
}

// The name res_ninit() settles on, as QHostInfo::localDomainName() takes
// it: the default domain, else the first of the search list (with glibc
// the same name, when there is one).
QByteArray resolverDomain()
{
    struct __res_state state { };
    if (::res_ninit(&state) != 0)
        return QByteArray();
    QByteArray domain(state.defdname);
    if (domain.isEmpty() && state.dnsrch[0] != nullptr)
        domain = state.dnsrch[0];
    ::res_nclose(&state);
    return domain;
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
}

// Qt's own step, QUrl::fromAce(), reads the resolver's bytes as Latin-1,
// which makes "bücher.example" in UTF-8 an ACE name of four other letters.
// A name outside ASCII is taken as UTF-8 and turned into its ACE form
// first; a byte that is not UTF-8 makes the name invalid, as an invalid
// character does. fromAce() then applies Qt's rules to every name alike.
QString normalisedDomain(const QByteArray &resolverBytes)
{
    if (isAscii(resolverBytes))
        return QUrl::fromAce(resolverBytes);
    const QString text = QString::fromUtf8(resolverBytes);
    if (text.toUtf8() != resolverBytes)
        return QString();
    return QUrl::fromAce(QUrl::toAce(text));
}

} // namespace

HostNames readHostNames()
{
    return HostNames { kernelHostName(), normalisedDomain(resolverDomain()).toUtf8() };
}

} // namespace netid
