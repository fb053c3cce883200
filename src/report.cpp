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

bool isControl(uint value)
{
    return value < 0x20 || value == 0x7f;
}

// ASCII without a control character: as it is in every locale encoding
// and in the report.
bool isPlainAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() < 0x80 && !isControl(c.unicode()); });
}

// The name's bytes with each control byte as \xHH. A name of the kernel's
// may hold any byte but NUL (sethostname(), and an interface name holds
// any but '/', ':' and white space), a line end included. In every ANSI
// code page too such a byte is that character, never half of another.
QByteArray visibleName(const QByteArray &name)
{
    if (std::none_of(name.cbegin(), name.cend(), [](char c) { return isControl(uchar(c)); }))
        return name;
    QByteArray visible;
    visible.reserve(name.size() * 4);
    for (const char c : name) {
        if (isControl(uchar(c)))
            visible += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            visible += c;
    }
    return visible;
}

// ASCII is the same bytes in every locale encoding, so it needs no
// conversion: one byte per character.
char *putAscii(char *out, QStringView text)
{
    return std::transform(text.begin(), text.end(), out, [](QChar c) { return char(c.unicode()); });
}

// The bytes of an address's scope, or of its text, outside plain ASCII. On
// Unix the network module builds the scope from the interface's name, one
// character per byte the kernel holds, and the report carries those bytes
// in any locale: Latin-1 gives them back, where the locale's codec would
// lose a name it cannot encode or a byte that is not UTF-8. Windows gives
// its names as UTF-16 text ("ethernet_32768"), written in the ANSI code
// page like the host name. Every ANSI code page is ASCII below 0x80, so the
// address before its scope is the same bytes either way.
QByteArray scopedAddressBytes(const QString &text)
{
#ifdef Q_OS_WIN
    return visibleName(text.toLocal8Bit());
#else
    return visibleName(text.toLatin1());
#endif
}

// The longest text of an IPv6 address besides its scope,
// "1111:2222:3333:4444:5555:6666:7777:8888".
constexpr std::size_t ipv6Length = 39;

char *putHexWord(char *out, unsigned word)
{
    return std::to_chars(out, out + 4, word, 16).ptr;
}

// The text of an IPv6 address as QHostAddress::toString() writes it (RFC
// 5952: lower-case hexadecimal words without leading zeros, the first
// longest run of two or more zero words as "::"; "::ffff:" before an IPv4
// address in dotted decimal for an IPv4-mapped one, "::" for an
// IPv4-compatible one), without building a QString on the way.
char *putIPv6(char *out, const Q_IPV6ADDR &address)
{
    const quint8 *const bytes = address.c;
    const auto ipv4At12 = [bytes] {
        return quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8
            | bytes[15];
    };
    if (std::all_of(bytes, bytes + 10, [](quint8 b) { return b == 0; })) {
        if (bytes[10] == 0xff && bytes[11] == 0xff)
            return putIPv4(put(out, "::ffff:"), ipv4At12());
        // The two words before the last zero too, the zero run takes them
        // and the last word is written in hexadecimal ("::100"), as Qt does.
        if (bytes[10] == 0 && bytes[11] == 0 && (bytes[12] | bytes[13]) != 0)
            return putIPv4(put(out, "::"), ipv4At12());
    }

    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    int runStart = -1;
    int runLength = 1; // a single zero word stays "0"
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && words[end] == 0)
            ++end;
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end;
    }

    if (runStart == 0)
        *out++ = ':';
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            *out++ = ':';
            i += runLength - 1;
            continue;
        }
        out = putHexWord(out, words[i]);
        if (i != 7)
            *out++ = ':';
    }
    return out;
}

// The bytes of the lines the device has not taken yet, handed over in
// blocks of whole lines. Its storage only grows, so that a large report
// costs no allocation past its first block.
class LineBlocks {
public:
    explicit LineBlocks(QIODevice &device) : m_device(device) { }

    // Room at the block's end for a line of at most length bytes, handing
    // the block over first when the line would take it past its size.
    // The storage doubles up to the block's size, so that a small report
    // does not pay for filling 64 KiB.
    char *reserve(std::size_t length)
    {
        constexpr auto blockSize = std::size_t(reportBlockSize);
        if (m_used > 0 && m_used + length > blockSize && !flush())
            return nullptr;
        if (m_block.size() < m_used + length)
            m_block.resize(std::max(m_used + length, std::min(2 * m_block.size(), blockSize)));
        return m_block.data() + m_used;
    }
    // The line formed at reserve()'s place ends at end.
    void commit(const char *end) { m_used = std::size_t(end - m_block.data()); }

    // Hands the block to the device. A block the device takes only in part
    // (a disk that fills in the middle of it) is a short write, for which Qt
    // sets no error: the rest is offered again, and that write fails with
    // the system's reason.
    bool flush()
    {
        const char *const start = m_block.data();
        std::size_t taken = 0;
        while (taken < m_used) {
            const qint64 written = m_device.write(start + taken, qint64(m_used - taken));
            if (written <= 0)
                return false;
            taken += std::size_t(written);
        }
        m_used = 0;
        return true;
    }

private:
    QIODevice &m_device;
    std::string m_block;
    std::size_t m_used = 0;
};

// Forms one address line, e.g. "2. 10.0.0.7 Type: IPv4" and its end, at
// the end of the block: the address's text at most textLength bytes,
// written by putText.
template<typename PutText>
bool addAddressLine(LineBlocks &blocks, unsigned counter, const QHostAddress &address,
    std::size_t textLength, PutText putText)
{
    char *out = blocks.reserve(lineFrame + textLength);
    if (out == nullptr)
        return false;
    out = putNumber(out, counter);
    out = put(out, ". ");
    out = putText(out);
    out = put(out, " Type: ");
    out = put(out, typeLabel(address));
    out = put(out, lineEnd);
    blocks.commit(out);
    return true;
}

bool addAddressLine(LineBlocks &blocks, unsigned counter, const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol: {
        const quint32 ipv4 = address.toIPv4Address();
        return addAddressLine(
            blocks, counter, address, ipv4Length, [ipv4](char *out) { return putIPv4(out, ipv4); });
    }
    case QAbstractSocket::IPv6Protocol: {
        const Q_IPV6ADDR ipv6 = address.toIPv6Address();
        const QString scope = address.scopeId();
        if (isPlainAscii(scope)) {
            return addAddressLine(blocks, counter, address,
                ipv6Length + 1 + std::size_t(scope.size()), [&](char *out) {
                    out = putIPv6(out, ipv6);
                    return scope.isEmpty() ? out : putAscii(put(out, "%"), scope);
                });
        }
        const QByteArray scopeBytes = scopedAddressBytes(scope);
        return addAddressLine(blocks, counter, address,
            ipv6Length + 1 + std::size_t(scopeBytes.size()), [&](char *out) {
                return std::copy(
                    scopeBytes.cbegin(), scopeBytes.cend(), put(putIPv6(out, ipv6), "%"));
            });
    }
    default: {
        const QByteArray bytes = scopedAddressBytes(address.toString());
        return addAddressLine(blocks, counter, address, std::size_t(bytes.size()),
            [&](char *out) { return std::copy(bytes.cbegin(), bytes.cend(), out); });
    }
    }
}

bool addNameLine(LineBlocks &blocks, std::string_view label, const QByteArray &nameBytes)
{
    const QByteArray name = visibleName(nameBytes);
    char *out = blocks.reserve(label.size() + std::size_t(name.size()) + lineEnd.size());
    if (out == nullptr)
        return false;
    out = put(out, label);
    out = std::copy(name.cbegin(), name.cend(), out);
    blocks.commit(put(out, lineEnd));
    return true;
}

} // namespace

bool writeReport(QIODevice &device, const QVector<QHostAddress> &addresses,
    const QByteArray &hostName, const QByteArray &domainName)
{
    LineBlocks blocks(device);
    unsigned counter = 1;
    for (const QHostAddress &address : addresses) {
        if (!addAddressLine(blocks, counter, address))
            return false;
        ++counter;
    }
    return addNameLine(blocks, "Host name: ", hostName)
        && addNameLine(blocks, "Domain name: ", domainName) && blocks.flush();
}

} // namespace netid
