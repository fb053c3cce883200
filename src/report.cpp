#include "report.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QStringView>

namespace netid {

namespace {

#ifdef Q_OS_WIN
constexpr std::string_view lineEnd = "\r\n";
#else
constexpr std::string_view lineEnd = "\n";
#endif

// "IPv4", "IPv6", or "Uknown" for an address of neither family (the
// misspelling is kept: stored reports and the scripts reading them use it).
std::string_view typeLabel(const QHostAddress &address)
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

// The most bytes an address line takes besides the address's text:
// counter, ". ", " Type: ", the longest label and the line's end.
constexpr std::size_t lineFrame = 10 + 2 + 7 + 6 + 2;
// The longest text of an IPv4 address, "255.255.255.255".
constexpr std::size_t ipv4Length = 15;

char *put(char *out, std::string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

char *putNumber(char *out, unsigned number)
{
    return std::to_chars(out, out + 10, number).ptr;
}

// Dotted decimal, as QHostAddress::toString() writes an IPv4 address, but
// without building a QString on the way.
char *putIPv4(char *out, quint32 address)
{
    for (int shift = 24; shift > 0; shift -= 8) {
        out = putNumber(out, address >> shift & 0xff);
        *out++ = '.';
    }
    return putNumber(out, address & 0xff);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// ASCII is the same bytes in every locale encoding, so it needs no
// conversion: one byte per character.
char *putAscii(char *out, QStringView text)
{
    return std::transform(text.begin(), text.end(), out, [](QChar c) { return char(c.unicode()); });
}

// An address's text outside ASCII, which only a scope makes it. On Unix
// the network module builds the scope from the interface's name, one
// character per byte the kernel holds, and the report carries those bytes
// in any locale: Latin-1 gives them back, where the locale's codec would
// lose a name it cannot encode or a byte that is not UTF-8. Windows gives
// its names as UTF-16 text ("ethernet_32768"), written in the ANSI code
// page like the host name.
QByteArray scopedAddressBytes(const QString &addressText)
{
#ifdef Q_OS_WIN
    return addressText.toLocal8Bit();
#else
    return addressText.toLatin1();
#endif
}

// Forms one address line, e.g. "2. 10.0.0.7 Type: IPv4" and its end, at the
// start of buffer, which only grows, so that lines after the first cost no
// allocation. Returns the line's length.
std::size_t formAddressLine(std::string &buffer, unsigned counter, const QHostAddress &address)
{
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const QString text = ipv4 ? QString() : address.toString();
    const bool ascii = isAscii(text);
    const QByteArray bytes = ascii ? QByteArray() : scopedAddressBytes(text);
    const std::size_t textLength
        = ipv4 ? ipv4Length : std::size_t(ascii ? text.size() : bytes.size());
    if (buffer.size() < lineFrame + textLength)
        buffer.resize(lineFrame + textLength);

    char *const start = buffer.data();
    char *out = putNumber(start, counter);
    out = put(out, ". ");
    if (ipv4)
        out = putIPv4(out, address.toIPv4Address());
    else if (ascii)
        out = putAscii(out, text);
    else
        out = std::copy(bytes.cbegin(), bytes.cend(), out);
    out = put(out, " Type: ");
    out = put(out, typeLabel(address));
    out = put(out, lineEnd);
    return std::size_t(out - start);
}

// A line the device takes only in part (a disk that fills in the middle of
// it) is a short write, for which Qt sets no error: the rest is offered
// again, and that write fails with the system's reason.
bool writeLine(QIODevice &device, const char *line, std::size_t length)
{
    auto left = qint64(length);
    while (left > 0) {
        const qint64 written = device.write(line, left);
        if (written <= 0)
            return false;
        line += written;
        left -= written;
    }
    return true;
}

QByteArray nameBytes(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toLocal8Bit();
#else
    return name.toUtf8();
#endif
}

QByteArray nameLine(const char *label, const QString &name)
{
    return label + nameBytes(name) + lineEnd.data();
}

} // namespace

WriteResult writeReport(QIODevice &device, const QVector<QHostAddress> &addresses,
    const QString &hostName, const QString &domainName)
{
    WriteResult result;
    const auto write = [&](const char *line, std::size_t length) {
        if (!writeLine(device, line, length))
            return false;
        result.wholeLineBytes += qint64(length);
        return true;
    };

    std::string buffer;
    unsigned counter = 1;
    for (const QHostAddress &address : addresses) {
        const std::size_t length = formAddressLine(buffer, counter, address);
        if (!write(buffer.data(), length))
            return result;
        ++counter;
    }
    for (const QByteArray &line :
        { nameLine("Host name: ", hostName), nameLine("Domain name: ", domainName) }) {
        if (!write(line.constData(), std::size_t(line.size())))
            return result;
    }
    result.complete = true;
    return result;
}

} // namespace netid
