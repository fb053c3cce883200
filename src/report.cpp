#include "report.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <QtCore/QByteArray>
#include <QtCore/QStringBuilder>
#include <QtCore/QTextStream>

namespace netid {

QString typeLabel(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv6Protocol:
        return QStringLiteral("IPv6");
    case QAbstractSocket::IPv4Protocol:
        return QStringLiteral("IPv4");
    default:
        return QStringLiteral("Uknown");
    }
}

static bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The network module builds a link-local address's scope from the
// interface's name, one character per byte of the name as the kernel holds
// it. Narrowing to Latin-1 gives those bytes back; they are read in the
// locale's encoding, the one the report is written in, so a name such as
// "lan-é" comes out as the same bytes that the system itself shows. ASCII
// text, which is every address without such a name, reads back unchanged.
static QString addressText(const QHostAddress &address)
{
    const QString text = address.toString();
    return isAscii(text) ? text : QString::fromLocal8Bit(text.toLatin1());
}

QString addressLine(int counter, const QHostAddress &address)
{
    // The line is sized once and built in one allocation (QStringBuilder),
    // the counter's digits straight from a buffer on the stack.
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), counter).ptr;
    return QLatin1String(digits, int(end - digits)) % QLatin1String(". ") % addressText(address)
        % QLatin1String(" Type: ") % typeLabel(address);
}

static bool writeLine(QTextStream &out, const QString &line)
{
    out << line << Qt::endl;
    return out.status() == QTextStream::Ok;
}

bool writeReport(QTextStream &out, const QList<QHostAddress> &addresses, const QString &hostName,
    const QString &domainName)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The report is in the locale's encoding (the ANSI code page on
    // Windows), which Qt 5 streams use by default and Qt 6 streams don't.
    out.setEncoding(QStringConverter::System);
#endif
    int counter = 1;
    for (const QHostAddress &address : addresses) {
        if (!writeLine(out, addressLine(counter, address)))
            return false;
        ++counter;
    }
    return writeLine(out, QLatin1String("Host name: ") + hostName)
        && writeLine(out, QLatin1String("Domain name: ") + domainName);
}

} // namespace netid
