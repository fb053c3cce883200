// The report writer on its own: whole output bytes for lists of addresses
// this host doesn't have, blocks of whole lines, and a failing device.

#include "report.h"

#include <QtCore/QBuffer>
#include <QtTest/QtTest>

#include <algorithm>
#include <limits>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using AddressList = QVector<QHostAddress>;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_DECLARE_METATYPE(AddressList)
Q_DECLARE_METATYPE(QList<qint64>)
#endif

namespace {

QHostAddress linkLocal(const char *address, const QString &scope)
{
    QHostAddress result(QString::fromLatin1(address));
    result.setScopeId(scope);
    return result;
}

// The report's lines end as the platform ends a text line.
QByteArray withPlatformLineEnds(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace('\n', "\r\n");
#endif
    return text;
}

QList<QByteArray> withPlatformLineEnds(QList<QByteArray> lines)
{
    for (QByteArray &line : lines)
        line = withPlatformLineEnds(line);
    return lines;
}

// What a device does with one write: take it all, take only its first
// bytes (a short write, as a disk that fills in the middle of it makes),
// or refuse it.
constexpr qint64 takeAll = std::numeric_limits<qint64>::max();
constexpr qint64 refuse = -1;

// Keeps every chunk the writer hands it, so a test sees how the report
// reaches the file. Write number i (from 0) takes at most takes[i] bytes,
// or is refused; writes past the list are taken whole.
class RecordingDevice : public QIODevice {
public:
    explicit RecordingDevice(QList<qint64> takes = {}) : m_takes(std::move(takes))
    {
        open(QIODevice::WriteOnly);
    }

    QList<QByteArray> chunks;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 take = m_writes < m_takes.size() ? m_takes.at(m_writes) : takeAll;
        ++m_writes;
        if (take == refuse)
            return -1;
        const qint64 taken = std::min(size, take);
        chunks.append(QByteArray(data, int(taken)));
        return taken;
    }

private:
    QList<qint64> m_takes;
    int m_writes = 0;
};

QByteArray report(
    const AddressList &addresses, const QByteArray &hostName, const QByteArray &domainName)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!netid::writeReport(buffer, addresses, hostName, domainName))
        qWarning("writeReport() failed on a buffer");
    return buffer.data();
}

} // namespace

class tst_Report : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeReport_data();
    void wholeReport();
    void writesBlocksOfWholeLines_data();
    void writesBlocksOfWholeLines();
    void stopsAtFailedWrite_data();
    void stopsAtFailedWrite();
    void finishesAShortWrite();
};

void tst_Report::wholeReport_data()
{
    QTest::addColumn<AddressList>("addresses");
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QByteArray>("domainName");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray host = "desk-17";
    const QByteArray domain = "example.org";

    QTest::newRow("no address") << AddressList() << host << domain
                                << QByteArray("Host name: desk-17\n"
                                              "Domain name: example.org\n");

    QTest::newRow("IPv4 loopback alone")
        << AddressList { QHostAddress(QHostAddress::LocalHost) } << host << domain
        << QByteArray("1. 127.0.0.1 Type: IPv4\n"
                      "Host name: desk-17\n"
                      "Domain name: example.org\n");

    QTest::newRow("both families and an empty address")
        << AddressList { QHostAddress(QStringLiteral("10.0.0.7")),
               QHostAddress(QStringLiteral("2001:db8::7")),
               linkLocal("fe80::1", QStringLiteral("eth0")), QHostAddress(),
               QHostAddress(QStringLiteral("10.0.0.7")) }
        << host << domain
        << QByteArray("1. 10.0.0.7 Type: IPv4\n"
                      "2. 2001:db8::7 Type: IPv6\n"
                      "3. fe80::1%eth0 Type: IPv6\n"
                      "4.  Type: Uknown\n"
                      "5. 10.0.0.7 Type: IPv4\n"
                      "Host name: desk-17\n"
                      "Domain name: example.org\n");

    AddressList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QHostAddress(QStringLiteral("192.0.2.%1").arg(i)));
    QTest::newRow("counter widens past nine") << twelve << host << domain
                                              << QByteArray("1. 192.0.2.1 Type: IPv4\n"
                                                            "2. 192.0.2.2 Type: IPv4\n"
                                                            "3. 192.0.2.3 Type: IPv4\n"
                                                            "4. 192.0.2.4 Type: IPv4\n"
                                                            "5. 192.0.2.5 Type: IPv4\n"
                                                            "6. 192.0.2.6 Type: IPv4\n"
                                                            "7. 192.0.2.7 Type: IPv4\n"
                                                            "8. 192.0.2.8 Type: IPv4\n"
                                                            "9. 192.0.2.9 Type: IPv4\n"
                                                            "10. 192.0.2.10 Type: IPv4\n"
                                                            "11. 192.0.2.11 Type: IPv4\n"
                                                            "12. 192.0.2.12 Type: IPv4\n"
                                                            "Host name: desk-17\n"
                                                            "Domain name: example.org\n");

    QTest::newRow("IPv4 extremes and an IPv4-mapped IPv6 address")
        << AddressList { QHostAddress(QStringLiteral("0.0.0.0")),
               QHostAddress(QStringLiteral("255.255.255.255")),
               QHostAddress(QStringLiteral("100.64.9.10")),
               QHostAddress(QStringLiteral("::ffff:192.0.2.1")) }
        << host << domain
        << QByteArray("1. 0.0.0.0 Type: IPv4\n"
                      "2. 255.255.255.255 Type: IPv4\n"
                      "3. 100.64.9.10 Type: IPv4\n"
                      "4. ::ffff:192.0.2.1 Type: IPv6\n"
                      "Host name: desk-17\n"
                      "Domain name: example.org\n");

    // The text of an IPv6 address as Qt and inet_ntop() write it (RFC
    // 5952): lower case, no leading zeros, the first longest run of two or
    // more zero words as "::", an IPv4 address after "::ffff:" or after "::"
    // (where the two words before its last are not both zero) in dotted
    // decimal.
    QTest::newRow("IPv6 texts") << AddressList { QHostAddress(
                                                     QStringLiteral("2001:DB8:0:0:1:0:0:1")),
        QHostAddress(QStringLiteral("2001:db8:0:1:1:1:1:1")),
        QHostAddress(QStringLiteral("1:0:0:2:0:0:0:3")),
        QHostAddress(QStringLiteral("fe80:0:0:0:1:0:0:0")),
        QHostAddress(QStringLiteral("0:0:1:0:0:0:0:0")),
        QHostAddress(QStringLiteral("0:2:3:4:5:6:7:8")),
        QHostAddress(QStringLiteral("abcd:ef01:2345:6789:abcd:ef01:2345:ffff")),
        QHostAddress(QStringLiteral("::")), QHostAddress(QStringLiteral("100::")),
        QHostAddress(QStringLiteral("::1:2:3:4:5:6")),
        QHostAddress(QStringLiteral("::ffff:0.0.0.0")), QHostAddress(QStringLiteral("::ffff:1:2")),
        QHostAddress(QStringLiteral("::192.0.2.1")), QHostAddress(QStringLiteral("::1:2")),
        QHostAddress(QStringLiteral("::0.0.1.0")) }
                                << host << domain
                                << QByteArray(
                                       "1. 2001:db8::1:0:0:1 Type: IPv6\n"
                                       "2. 2001:db8:0:1:1:1:1:1 Type: IPv6\n"
                                       "3. 1:0:0:2::3 Type: IPv6\n"
                                       "4. fe80::1:0:0:0 Type: IPv6\n"
                                       "5. 0:0:1:: Type: IPv6\n"
                                       "6. 0:2:3:4:5:6:7:8 Type: IPv6\n"
                                       "7. abcd:ef01:2345:6789:abcd:ef01:2345:ffff Type: IPv6\n"
                                       "8. :: Type: IPv6\n"
                                       "9. 100:: Type: IPv6\n"
                                       "10. ::1:2:3:4:5:6 Type: IPv6\n"
                                       "11. ::ffff:0.0.0.0 Type: IPv6\n"
                                       "12. ::ffff:0.1.0.2 Type: IPv6\n"
                                       "13. ::192.0.2.1 Type: IPv6\n"
                                       "14. ::0.1.0.2 Type: IPv6\n"
                                       "15. ::100 Type: IPv6\n"
                                       "Host name: desk-17\n"
                                       "Domain name: example.org\n");

    // Longer than any address line the writer has met before it.
    const QByteArray longScope(300, 'x');
    QTest::newRow("a long line after a short one")
        << AddressList { QHostAddress(QStringLiteral("10.0.0.1")),
               linkLocal("fe80::9", QString::fromLatin1(longScope)),
               QHostAddress(QStringLiteral("10.0.0.2")) }
        << host << domain
        << QByteArray("1. 10.0.0.1 Type: IPv4\n"
                      "2. fe80::9%"
               + longScope
               + " Type: IPv6\n"
                 "3. 10.0.0.2 Type: IPv4\n"
                 "Host name: desk-17\n"
                 "Domain name: example.org\n");

    QTest::newRow("empty names keep the labels' space")
        << AddressList { QHostAddress(QHostAddress::LocalHostIPv6) } << QByteArray() << QByteArray()
        << QByteArray("1. ::1 Type: IPv6\n"
                      "Host name: \n"
                      "Domain name: \n");

    // No name can end a line or start another: a control byte is written
    // as \xHH, every other byte as itself (a backslash too).
    QTest::newRow("host name with a line end and a forged address line")
        << AddressList { QHostAddress(QStringLiteral("10.0.0.1")) }
        << QByteArray("pc\n99. 10.6.6.6 Type: IPv4") << domain
        << QByteArray("1. 10.0.0.1 Type: IPv4\n"
                      "Host name: pc\\x0a99. 10.6.6.6 Type: IPv4\n"
                      "Domain name: example.org\n");
    QTest::newRow("control bytes in each name, a backslash kept")
        << AddressList { linkLocal("fe80::4", QStringLiteral("e\x01\x1f\x7f")) }
        << QByteArray("a\r\tb\x1b[31m\x7f\\x41~") << QByteArray("d\x00\x0b", 3)
        << QByteArray("1. fe80::4%e\\x01\\x1f\\x7f Type: IPv6\n"
                      "Host name: a\\x0d\\x09b\\x1b[31m\\x7f\\x41~\n"
                      "Domain name: d\\x00\\x0b\n");

#ifndef Q_OS_WIN
    // The network module turns an interface name into a scope one character
    // per byte the kernel holds; the report carries those bytes unchanged,
    // whether they are UTF-8 or not, and the names as they are given.
    QTest::newRow("scope of a UTF-8 interface name")
        << AddressList { linkLocal("fe80::2", QString::fromLatin1("lan-\xc3\xa9\xe7\xbd\x91")) }
        << QByteArray("h\xc3\xa9te\xff") << domain
        << QByteArray("1. fe80::2%lan-\xc3\xa9\xe7\xbd\x91 Type: IPv6\n"
                      "Host name: h\xc3\xa9te\xff\n"
                      "Domain name: example.org\n");
    QTest::newRow("scope of an interface name with a byte that is not UTF-8")
        << AddressList { linkLocal("fe80::3", QString::fromLatin1("lan-\xff")) } << host << domain
        << QByteArray("1. fe80::3%lan-\xff Type: IPv6\n"
                      "Host name: desk-17\n"
                      "Domain name: example.org\n");
#endif
}

void tst_Report::wholeReport()
{
    QFETCH(AddressList, addresses);
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, domainName);
    QFETCH(QByteArray, expected);

    QCOMPARE(report(addresses, hostName, domainName), withPlatformLineEnds(expected));
}

namespace {

// Many addresses, and the report's lines for them, formed here: a report
// of many blocks.
struct LargeReport {
    AddressList addresses;
    QList<QByteArray> lines;
};

LargeReport largeReport(int count)
{
    LargeReport large;
    for (int i = 0; i < count; ++i) {
        const QString address
            = QStringLiteral("10.%1.%2.%3").arg(i >> 16 & 255).arg(i >> 8 & 255).arg(i & 255);
        large.addresses.append(QHostAddress(address));
        large.lines.append(QByteArray::number(i + 1) + ". " + address.toLatin1() + " Type: IPv4\n");
    }
    large.lines.append("Host name: h\n");
    large.lines.append("Domain name: d\n");
    large.lines = withPlatformLineEnds(large.lines);
    return large;
}

// The bytes of the whole lines among the first `bytes` of lines.
qint64 wholeLinesWithin(const QList<QByteArray> &lines, qint64 bytes)
{
    qint64 whole = 0;
    for (const QByteArray &line : lines) {
        if (whole + line.size() > bytes)
            break;
        whole += line.size();
    }
    return whole;
}

} // namespace

void tst_Report::writesBlocksOfWholeLines_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addRow("a small report") << 3;
    QTest::addRow("a report of many blocks") << 20000;
}

// The lines reach the device in as few writes as the block size allows,
// each write ending at a line's end.
void tst_Report::writesBlocksOfWholeLines()
{
    QFETCH(int, addresses);
    const LargeReport large = largeReport(addresses);
    RecordingDevice device;

    const bool complete = netid::writeReport(device, large.addresses, "h", "d");

    const QByteArray expected = large.lines.join();
    QVERIFY(complete);
    QCOMPARE(device.chunks.join(), expected);
    qint64 offset = 0;
    for (int i = 0; i < device.chunks.size(); ++i) {
        const QByteArray &chunk = device.chunks.at(i);
        offset += chunk.size();
        QVERIFY2(chunk.size() <= netid::reportBlockSize,
            qPrintable(QStringLiteral("write %1 is %2 bytes").arg(i).arg(chunk.size())));
        QVERIFY2(wholeLinesWithin(large.lines, offset) == offset,
            qPrintable(QStringLiteral("write %1 ends in the middle of a line").arg(i)));
        // Only the last may be short of the block by more than a line or
        // two: one write a line would cost a system call each.
        if (i + 1 < device.chunks.size())
            QVERIFY2(chunk.size() > netid::reportBlockSize - 128,
                qPrintable(QStringLiteral("write %1 of %2 bytes could have taken more lines")
                               .arg(i)
                               .arg(chunk.size())));
    }
}

void tst_Report::stopsAtFailedWrite_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<QList<qint64>>("takes"); // what the device does with each write

    QTest::newRow("the only block") << 3 << QList<qint64> { refuse };
    QTest::newRow("the first of many blocks") << 20000 << QList<qint64> { refuse };
    QTest::newRow("a middle block") << 20000 << QList<qint64> { takeAll, takeAll, refuse };
    // A disk that fills in the middle of a block takes its first bytes,
    // then refuses the rest.
    QTest::newRow("the only block taken in part") << 3 << QList<qint64> { 30, refuse };
    QTest::newRow("a middle block taken in part")
        << 20000 << QList<qint64> { takeAll, 1000, refuse };
    QTest::newRow("a block taken within its first line")
        << 20000 << QList<qint64> { takeAll, 3, refuse };
}

void tst_Report::stopsAtFailedWrite()
{
    QFETCH(int, addresses);
    QFETCH(QList<qint64>, takes);

    const LargeReport large = largeReport(addresses);
    RecordingDevice device(takes);
    const bool complete = netid::writeReport(device, large.addresses, "h", "d");

    QVERIFY2(!complete, "a refused write must be reported as a failure");
    const QByteArray reached = device.chunks.join();
    QVERIFY2(large.lines.join().startsWith(reached), "the device got bytes not of the report");
    QCOMPARE(device.chunks.size(), int(takes.size()) - 1);
}

// A short write that is not a failure (a signal, a pipe's buffer): the
// rest of the block is handed over at once, and the report goes on.
void tst_Report::finishesAShortWrite()
{
    RecordingDevice device({ 5 });
    const AddressList addresses { QHostAddress(QStringLiteral("10.1.2.3")),
        QHostAddress(QStringLiteral("fe80::1")) };

    const bool complete = netid::writeReport(device, addresses, "h", "d");

    const QByteArray expected = withPlatformLineEnds(QByteArray("1. 10.1.2.3 Type: IPv4\n"
                                                                "2. fe80::1 Type: IPv6\n"
                                                                "Host name: h\n"
                                                                "Domain name: d\n"));
    QVERIFY(complete);
    QCOMPARE(device.chunks, (QList<QByteArray> { expected.left(5), expected.mid(5) }));
}

QTEST_GUILESS_MAIN(tst_Report)
#include "tst_report.moc"
