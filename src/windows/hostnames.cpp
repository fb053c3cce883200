#include "hostnames.h"

#include <QtCore/QString>
#include <QtNetwork/QHostInfo>

namespace netid {

HostNames readHostNames()
{
    return HostNames { QHostInfo::localHostName().toLocal8Bit(),
        QHostInfo::localDomainName().toLocal8Bit() };
}

} // namespace netid
