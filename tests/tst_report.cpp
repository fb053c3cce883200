// The report writer on its own: whole output bytes for lists of addresses
// this host doesn't have, one write per line, and a failing device.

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

QByteArray report(const AddressList &addresses, const QString &hostName, const QString &domainName)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!netid::writeReport(buffer, addresses, hostName, domainName).complete)
        qWarning("writeReport() failed on a buffer");
    return buffer.data();
}

} // namespace

class tst_Report : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeReport_data();
    void wholeReport();
    void writesEachLineWhole();
    void stopsAtFailedWrite_data();
    void stopsAtFailedWrite();
    void finishesAShortWrite();
};

void tst_Report::wholeReport_data()
{
    QTest::addColumn<AddressList>("addresses");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("domainName");
    QTest::addColumn<QByteArray>("expected");

    const QString host = QStringLiteral("desk-17");
    const QString domain = QStringLiteral("example.org");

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
        << AddressList { QHostAddress(QHostAddress::LocalHostIPv6) } << QString() << QString()
        << QByteArray("1. ::1 Type: IPv6\n"
                      "Host name: \n"
                      "Domain name: \n");

#ifdef Q_OS_WIN
    // Names outside ASCII are written in the ANSI code page, as Windows
    // itself converts them (é is the one byte E9 in Windows-1252).
    if (GetACP() != CP_UTF8) {
        const QString name = QString::fromUtf8("h\xc3\xa9te-stra\xc3\x9f"
                                               "e");
        QByteArray ansi(64, '\0');
        ansi.resize(WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t *>(name.utf16()),
            int(name.size()), ansi.data(), int(ansi.size()), nullptr, nullptr));
        QTest::newRow("names in the ANSI code page")
            << AddressList() << name << name
            << QByteArray("Host name: " + ansi + "\nDomain name: " + ansi + '\n');
    }
#else
    // The network module turns an interface name into a scope one character
    // per byte the kernel holds; the report carries those bytes unchanged,
    // whether they are UTF-8 or not, and the host name in the locale's
    // encoding (UTF-8 here).
    QTest::newRow("scope of a UTF-8 interface name")
        << AddressList { linkLocal("fe80::2", QString::fromLatin1("lan-\xc3\xa9\xe7\xbd\x91")) }
        << QString::fromUtf8("h\xc3\xa9te") << domain
        << QByteArray("1. fe80::2%lan-\xc3\xa9\xe7\xbd\x91 Type: IPv6\n"
                      "Host name: h\xc3\xa9te\n"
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
    QFETCH(QString, hostName);
    QFETCH(QString, domainName);
    QFETCH(QByteArray, expected);

    QCOMPARE(report(addresses, hostName, domainName), withPlatformLineEnds(expected));
}

void tst_Report::writesEachLineWhole()
{
    RecordingDevice device;
    const AddressList addresses { QHostAddress(QStringLiteral("10.1.2.3")), QHostAddress() };

    QVERIFY(
        netid::writeReport(device, addresses, QStringLiteral("h"), QStringLiteral("d")).complete);

    const QList<QByteArray> expected { "1. 10.1.2.3 Type: IPv4\n", "2.  Type: Uknown\n",
        "Host name: h\n", "Domain name: d\n" };
    QVERIFY2(device.chunks == withPlatformLineEnds(expected),
        "each line must reach the device on its own, complete, as soon as it is written");
}

void tst_Report::stopsAtFailedWrite_data()
{
    QTest::addColumn<QList<qint64>>("takes"); // what the device does with each write
    QTest::addColumn<int>("wholeLines"); // the lines that reach it whole
    QTest::addColumn<qint64>("partOfNext"); // the bytes it took of the line after them

    QTest::newRow("first address line") << QList<qint64> { refuse } << 0 << qint64(0);
    QTest::newRow("a middle address line") << QList<qint64> { takeAll, refuse } << 1 << qint64(0);
    QTest::newRow("host name line")
        << QList<qint64> { takeAll, takeAll, takeAll, refuse } << 3 << qint64(0);
    QTest::newRow("domain name line")
        << QList<qint64> { takeAll, takeAll, takeAll, takeAll, refuse } << 4 << qint64(0);
    // A disk that fills in the middle of a line takes its first bytes, then
    // refuses the rest.
    QTest::newRow("address line taken in part")
        << QList<qint64> { takeAll, 7, refuse } << 1 << qint64(7);
    QTest::newRow("domain name line taken in part")
        << QList<qint64> { takeAll, takeAll, takeAll, takeAll, 1, refuse } << 4 << qint64(1);
}

void tst_Report::stopsAtFailedWrite()
{
    QFETCH(QList<qint64>, takes);
    QFETCH(int, wholeLines);
    QFETCH(qint64, partOfNext);

    RecordingDevice device(takes);
    const AddressList addresses { QHostAddress(QStringLiteral("10.1.2.3")),
        QHostAddress(QStringLiteral("10.1.2.4")), QHostAddress(QStringLiteral("10.1.2.5")) };
    const QList<QByteArray> lines = withPlatformLineEnds(
        QList<QByteArray> { "1. 10.1.2.3 Type: IPv4\n", "2. 10.1.2.4 Type: IPv4\n",
            "3. 10.1.2.5 Type: IPv4\n", "Host name: h\n", "Domain name: d\n" });

    const netid::WriteResult result
        = netid::writeReport(device, addresses, QStringLiteral("h"), QStringLiteral("d"));
    QVERIFY2(!result.complete, "a refused write must be reported as a failure");
    QList<QByteArray> reached = lines.mid(0, wholeLines);
    QCOMPARE(result.wholeLineBytes, qint64(reached.join().size()));
    if (partOfNext > 0)
        reached.append(lines.at(wholeLines).left(int(partOfNext)));
    QVERIFY2(device.chunks == reached,
        "nothing may be written after a refused write, and everything before it must be");
}

// A short write that is not a failure (a signal, a pipe's buffer): the
// rest of the line is handed over at once, and the report goes on.
void tst_Report::finishesAShortWrite()
{
    RecordingDevice device({ takeAll, 5 });
    const AddressList addresses { QHostAddress(QStringLiteral("10.1.2.3")),
        QHostAddress(QStringLiteral("fe80::1")) };

    const netid::WriteResult result
        = netid::writeReport(device, addresses, QStringLiteral("h"), QStringLiteral("d"));

    const QByteArray expected = withPlatformLineEnds(QByteArray("1. 10.1.2.3 Type: IPv4\n"
                                                                "2. fe80::1 Type: IPv6\n"
                                                                "Host name: h\n"
                                                                "Domain name: d\n"));
    QVERIFY(result.complete);
    QCOMPARE(result.wholeLineBytes, qint64(expected.size()));
    QCOMPARE(device.chunks.join(), expected);
    QCOMPARE(device.chunks.at(1), QByteArray("2. fe"));
}

QTEST_GUILESS_MAIN(tst_Report)
#include "tst_report.moc"
