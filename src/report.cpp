#include "report.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QStringView>

namespace netid {

namespace {

#ifdef Q_OS_WIN
const char lineEnd[] = "\r\n";
#else
const char lineEnd[] = "\n";
#endif

// "IPv4", "IPv6", or "Uknown" for an address of neither family (the
// misspelling is kept: stored reports and the scripts reading them use it).
const char *typeLabel(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv6Protocol:
        return "IPv6";
    case QAbstractSocket::IPv4Protocol:
        return "IPv4";
    default:
        return "Uknown";
    }
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

void appendNumber(std::string &line, unsigned number)
{
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    line.append(digits, std::size_t(end - digits));
}

// Dotted decimal, as QHostAddress::toString() writes an IPv4 address, but
// without building a QString on the way.
void appendIPv4(std::string &line, quint32 address)
{
    for (int shift = 24; shift > 0; shift -= 8) {
        appendNumber(line, address >> shift & 0xff);
        line += '.';
    }
    appendNumber(line, address & 0xff);
}

// ASCII is the same bytes in every locale encoding, so it needs no
// conversion: one byte per character.
void appendAscii(std::string &line, QStringView text)
{
    const std::size_t start = line.size();
    line.resize(start + std::size_t(text.size()));
    std::transform(
        text.begin(), text.end(), &line[start], [](QChar c) { return char(c.unicode()); });
}

// The network module builds a link-local address's scope from the
// interface's name, one character per byte of the name as the kernel holds
// it. Narrowing to Latin-1 gives those bytes back; they are read in the
// locale's encoding, the one the report is written in, so a name such as
// "lan-é" comes out as the same bytes that the system itself shows.
void appendAddressText(std::string &line, const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        appendIPv4(line, address.toIPv4Address());
        return;
    }
    const QString text = address.toString();
    if (isAscii(text)) {
        appendAscii(line, text);
        return;
    }
    const QByteArray bytes = QString::fromLocal8Bit(text.toLatin1()).toLocal8Bit();
    line.append(bytes.constData(), std::size_t(bytes.size()));
}

// One line, e.g. "2. 10.0.0.7 Type: IPv4", built in line's buffer, whose
// capacity is kept from one line to the next.
void formAddressLine(std::string &line, unsigned counter, const QHostAddress &address)
{
    line.clear();
    appendNumber(line, counter);
    line += ". ";
    appendAddressText(line, address);
    line += " Type: ";
    line += typeLabel(address);
    line += lineEnd;
}

bool writeLine(QIODevice &device, const std::string &line)
{
    const auto size = qint64(line.size());
    return device.write(line.data(), size) == size;
}

bool writeNameLine(QIODevice &device, const char *label, const QString &name)
{
    const QByteArray line = label + name.toLocal8Bit() + lineEnd;
    return device.write(line) == line.size();
}

} // namespace

bool writeReport(QIODevice &device, const QList<QHostAddress> &addresses, const QString &hostName,
    const QString &domainName)
{
    std::string line;
    line.reserve(128);
    unsigned counter = 1;
    for (const QHostAddress &address : addresses) {
        formAddressLine(line, counter, address);
        if (!writeLine(device, line))
            return false;
        ++counter;
    }
    return writeNameLine(device, "Host name: ", hostName)
        && writeNameLine(device, "Domain name: ", domainName);
}

} // namespace netid
