// netid on hosts laid out in network and UTS namespaces that each test row
// makes and removes itself: interfaces up and down, both families, an
// address on two interfaces, link-local addresses with their scopes, names
// outside ASCII, interface names that are not UTF-8, host and domain names
// set by the row, and netid run under the row's locale. The report must be
// what `ip -o addr` inside the namespace and the row's names say. The
// hosts are laid out with dev/test-host.sh, the shell library every
// namespace host of the tree's tests is made with (NETID_TEST_HOST).

#include "netidprogram.h"
#include "systemview.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

namespace {

// A shell word that printf turns into exactly these bytes, whatever the
// locale: every byte outside ASCII letters, digits and '-' as an octal
// escape.
QString printfBytes(const QByteArray &bytes)
{
    QString word = QStringLiteral("'");
    for (const char byte : bytes) {
        const auto value = uchar(byte);
        if ((value < 0x80 && QChar::isLetterOrNumber(value)) || byte == '-')
            word += QLatin1Char(byte);
        else
            word += QStringLiteral("\\%1").arg(value, 3, 8, QLatin1Char('0'));
    }
    return word + QLatin1Char('\'');
}

// script run by sh with dev/test-host.sh's functions at hand, and the
// arguments as its positional parameters.
systemview::Output hostLibrary(const QString &script, const QStringList &arguments)
{
    return systemview::run(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), QStringLiteral("set -e\n. \"$0\"\n") + script,
            QStringLiteral(NETID_TEST_HOST) }
            + arguments);
}

// A network namespace with its own resolver file; both are gone when the
// object is, whether the test passed or not.
class NetworkNamespace {
public:
    explicit NetworkNamespace(const QString &name) : m_name(name) { }
    // Removed even when create() seemed to fail: an `ip netns add` that
    // timed out may still have made it.
    ~NetworkNamespace()
    {
        hostLibrary(QStringLiteral("test_host_remove \"$1\""), { m_name });
        if (m_madeEtcNetns)
            QDir().rmdir(QStringLiteral("/etc/netns"));
    }
    NetworkNamespace(const NetworkNamespace &) = delete;
    NetworkNamespace &operator=(const NetworkNamespace &) = delete;

    systemview::Output create() const
    {
        return hostLibrary(QStringLiteral("test_host_netns \"$1\""), { m_name });
    }

    // `ip netns exec` shows this file as /etc/resolv.conf inside; printf
    // gives test_host_resolver the content's very bytes.
    systemview::Output setResolvConf(const QByteArray &content) const
    {
        return hostLibrary(
            QStringLiteral("printf %1 | test_host_resolver \"$1\"").arg(printfBytes(content)),
            { m_name });
    }

    // Runs a command inside the namespace, without the resolver settings
    // of this process's environment, and with env's own arguments for the
    // rest of it: "-u NAME" to unset a variable, "NAME=value" to set one.
    systemview::Output exec(
        const QStringList &command, const QStringList &environment = QStringList()) const
    {
        return systemview::run(systemview::ipTool(),
            QStringList { QStringLiteral("netns"), QStringLiteral("exec"), m_name }
                + withoutResolverSettings(environment) + command);
    }

    // A layout: script run by sh inside the namespace, with
    // dev/test-host.sh's functions at hand.
    systemview::Output shell(
        const QString &script, const QStringList &arguments = QStringList()) const
    {
        return exec(QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral(". \"$0\"\n") + script, QStringLiteral(NETID_TEST_HOST) }
            + arguments);
    }

    // Runs script on the host named hostName (test_host_enter: UTS and
    // mount namespaces of its own inside this one, so that it may mount
    // what it likes); its positional parameters are arguments, then the
    // words that start netid.
    systemview::Output netidScript(const QByteArray &hostName, const QString &script,
        const QStringList &arguments, const QStringList &environment = QStringList()) const
    {
        return hostLibrary(QStringLiteral("ns=$1 && shift\n"
                                          "test_host_enter \"$ns\" \"$(printf %1)\" \"$@\"")
                               .arg(printfBytes(hostName)),
            QStringList { m_name } + withoutResolverSettings(environment)
                + QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                    QStringLiteral("sh") }
                + arguments + netidprogram::command(netidprogram::path()));
    }

private:
    // env and its arguments for the environment wanted, less LOCALDOMAIN
    // and RES_OPTIONS.
    static QStringList withoutResolverSettings(const QStringList &environment)
    {
        return QStringList { QStringLiteral("env"), QStringLiteral("-u"),
            QStringLiteral("LOCALDOMAIN"), QStringLiteral("-u"), QStringLiteral("RES_OPTIONS") }
        + environment;
    }

    QString m_name;
    bool m_madeEtcNetns = !QFileInfo::exists(QStringLiteral("/etc/netns"));
};

// Every row starts from a namespace whose interfaces get no automatic
// link-local address, so the layout is the same on every run.
const QString prelude = QStringLiteral("set -e\n"
                                       "echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode\n");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Namespaces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportMatchesTheHost_data();
    void reportMatchesTheHost();
    void controlBytesAreShown_data();
    void controlBytesAreShown();
    void failedWriteLeavesTheEarlierReport_data();
    void failedWriteLeavesTheEarlierReport();
    void killLeavesOneReportOrTheOther();
    void memoryShortageLeavesTheEarlierReport();

private:
    int m_rows = 0;
};

void tst_Namespaces::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("making network and UTS namespaces needs root");
    if (systemview::ipTool().isEmpty())
        QSKIP("iproute2's ip is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("util-linux's unshare is not installed");

    // `ip netns exec` remounts / and /sys for the namespace; where it cannot
    // (a chroot whose root is not a mount point) no row can run.
    NetworkNamespace probe(QStringLiteral("netid-test-%1-probe").arg(::getpid()));
    const systemview::Output created = probe.create();
    if (!created.ok())
        QSKIP(("cannot make a network namespace here: " + created.stdErr.trimmed()).constData());
    const systemview::Output entered = probe.exec({ QStringLiteral("true") });
    if (!entered.ok())
        QSKIP(("cannot run a command in a network namespace here: " + entered.stdErr.trimmed())
                  .constData());
}

void tst_Namespaces::reportMatchesTheHost_data()
{
    QTest::addColumn<QString>("layout"); // shell script run inside the namespace
    QTest::addColumn<QByteArray>("resolvConf");
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QByteArray>("domainName");
    // Where the row depends on the layout coming out just so: the lines ip's
    // view must give.
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QList<QByteArray>>("expectedAddressLines");
    // env's arguments that set the locale netid runs under; none keeps this
    // process's own.
    QTest::addColumn<QStringList>("locale");

    const QByteArray plainDomain = "domain example.net\n";
    const QStringList ownLocale;

    QTest::newRow("interfaces up and down, both families, shared and scoped addresses")
        << QStringLiteral("ip link set lo up\n"
                          "test_host_bridge br0 up 10.1.0.1/24 2001:db8:1::1/64 fe80::1/64\n"
                          "ip link add v0 type veth peer name v1\n"
                          "ip link set v0 up\n"
                          "ip addr add 10.2.0.1 peer 10.2.0.2/32 dev v0\n"
                          "test_host_address v0 fe80::2/64\n"
                          // The same address on a second interface, which is down.
                          "test_host_address v1 10.1.0.1/24\n"
                          "ip link add ifb7 type ifb\n"
                          "test_host_address ifb7 192.0.2.7/24 fe80::7/64\n"
                          "test_host_bridge \"$1\" down fe80::9/64 2001:db8:9::9/64\n")
        << plainDomain << QByteArray("desk-42") << QByteArray("example.net") << true
        << QList<QByteArray> {
               "1. 127.0.0.1 Type: IPv4",
               "2. ::1 Type: IPv6",
               "3. 10.1.0.1 Type: IPv4",
               "4. 2001:db8:1::1 Type: IPv6",
               "5. fe80::1%br0 Type: IPv6",
               "6. 10.1.0.1 Type: IPv4",
               "7. 10.2.0.1 Type: IPv4",
               "8. fe80::2%v0 Type: IPv6",
               "9. 192.0.2.7 Type: IPv4",
               "10. fe80::7%ifb7 Type: IPv6",
               "11. 2001:db8:9::9 Type: IPv6",
               "12. fe80::9%lan-\xc3\xa9\xe7\xbd\x91 Type: IPv6",
           } << ownLocale;

    QTest::newRow("only the IPv4 loopback")
        << QStringLiteral("echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6\n"
                          "echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6\n"
                          "echo 1 > /proc/sys/net/ipv6/conf/lo/disable_ipv6\n"
                          "ip link set lo up\n")
        << plainDomain << QByteArray("lonely") << QByteArray("example.net") << true
        << QList<QByteArray> { "1. 127.0.0.1 Type: IPv4" } << ownLocale;

    QTest::newRow("no address at all")
        << QString() << plainDomain << QByteArray("bare") << QByteArray("example.net") << true
        << QList<QByteArray> {} << ownLocale;

    QTest::newRow("a hundred addresses")
        << QStringLiteral("ip link set lo up\n"
                          "test_host_bridge br0 down\n"
                          "i=1; while [ $i -le 100 ]; do\n"
                          "  test_host_address br0 10.3.0.$i/16; i=$((i + 1)); done\n")
        << plainDomain << QByteArray("crowded") << QByteArray("example.net") << false
        << QList<QByteArray> {} << ownLocale;

    const QString loopback = QStringLiteral("ip link set lo up\n");
    QTest::newRow("domain line, lower-cased")
        << loopback << QByteArray("nameserver 192.0.2.53\ndomain Branch.Example.ORG\n")
        << QByteArray("desk") << QByteArray("branch.example.org") << false << QList<QByteArray> {}
        << ownLocale;
    QTest::newRow("first search domain")
        << loopback << QByteArray("search corp.example lab.example\n") << QByteArray("desk")
        << QByteArray("corp.example") << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("no domain configured")
        << loopback << QByteArray("nameserver 192.0.2.53\n") << QByteArray("desk") << QByteArray()
        << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("domain with an empty label is rejected")
        << loopback << QByteArray("domain exa..mple\n") << QByteArray("desk") << QByteArray()
        << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("domain with a label starting with a hyphen is rejected")
        << loopback << QByteArray("domain -desk.example.org\n") << QByteArray("desk")
        << QByteArray() << false << QList<QByteArray> {} << ownLocale;
    // Qt decodes an internationalised name only under the top-level domains
    // it admits (.de is among them, .example is not); "bücher.de" in UTF-8.
    QTest::newRow("internationalised domain, decoded under .de")
        << loopback << QByteArray("domain xn--bcher-kva.de\n") << QByteArray("desk")
        << QByteArray("b\xc3\xbc"
                      "cher.de")
        << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("internationalised domain, kept in ACE under .example")
        << loopback << QByteArray("domain xn--bcher-kva.example\n") << QByteArray("desk")
        << QByteArray("xn--bcher-kva.example") << false << QList<QByteArray> {} << ownLocale;
    // A null resolvConf: no resolver file at all (a tmpfs hides /etc).
    QTest::newRow("domain from a dotted host name, no resolver file")
        << loopback << QByteArray() << QByteArray("desk.Branch.Example")
        << QByteArray("branch.example") << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("domain from a dotted host name, empty resolver file")
        << loopback << QByteArray("") << QByteArray("desk.Branch.Example")
        << QByteArray("branch.example") << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("no domain, no resolver file")
        << loopback << QByteArray() << QByteArray("desk") << QByteArray() << false
        << QList<QByteArray> {} << ownLocale;
    QTest::newRow("domain line after a search line")
        << loopback << QByteArray("search corp.example\ndomain\tlab.example\n")
        << QByteArray("desk") << QByteArray("lab.example") << false << QList<QByteArray> {}
        << ownLocale;
    QTest::newRow("LOCALDOMAIN over the resolver file")
        << loopback << plainDomain << QByteArray("desk") << QByteArray("corp.example") << false
        << QList<QByteArray> {}
        << QStringList { QStringLiteral("LOCALDOMAIN=corp.example lab.example") };
    QTest::newRow("host name outside ASCII")
        << loopback << plainDomain << QByteArray("h\xc3\xa9te-\xe7\xbd\x91")
        << QByteArray("example.net") << false << QList<QByteArray> {} << ownLocale;
    // The kernel's bytes, whether they are UTF-8 or not.
    QTest::newRow("host name with byte 0xFF")
        << loopback << plainDomain << QByteArray("h\xffst") << QByteArray("example.net") << false
        << QList<QByteArray> {} << ownLocale;
    // A resolver name in UTF-8 ("b\xc3\xbc" is ü) is that name: in its ACE
    // form under a top-level domain Qt does not decode, as itself under one
    // it does. The ACE forms are IDNA's (Python's "idna" codec gives them).
    QTest::newRow("UTF-8 search domain")
        << loopback
        << QByteArray("search b\xc3\xbc"
                      "cher.example lab.example\n")
        << QByteArray("desk") << QByteArray("xn--bcher-kva.example") << false
        << QList<QByteArray> {} << ownLocale;
    QTest::newRow("UTF-8 domain under .de") << loopback
                                            << QByteArray("domain B\xc3\xbc"
                                                          "cher.de\n")
                                            << QByteArray("desk")
                                            << QByteArray("b\xc3\xbc"
                                                          "cher.de")
                                            << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("UTF-8 LOCALDOMAIN")
        << loopback << plainDomain << QByteArray("desk") << QByteArray("xn--bcher-kva.example")
        << false << QList<QByteArray> {}
        << QStringList { QString::fromUtf8("LOCALDOMAIN=b\xc3\xbc"
                                           "cher.example") };
    QTest::newRow("domain from a UTF-8 host name, no resolver file")
        << loopback << QByteArray() << QByteArray("h\xc3\xb4te.ex\xc3\xa4mple")
        << QByteArray("xn--exmple-cua") << false << QList<QByteArray> {} << ownLocale;
    // Where the builds differ (README): Qt 5.15's IDNA is IDNA 2003's on
    // Unicode 3.2's tables, where an emoji is unassigned, which it refuses,
    // and "ß" maps to "ss"; Qt 6's is UTS #46's, which keeps both. The ACE
    // forms are the ones Python's "idna" codec gives for U+1F600 and, with
    // the "idna" package's IDNA 2008, for "straße".
    const bool idna2003 = netidprogram::qtMajor() == 5;
    QTest::newRow("UTF-8 search domain outside Unicode 3.2")
        << loopback << QByteArray("search \xf0\x9f\x98\x80.example\n") << QByteArray("desk")
        << (idna2003 ? QByteArray() : QByteArray("xn--e28h.example")) << false
        << QList<QByteArray> {} << ownLocale;
    QTest::newRow("UTF-8 domain with a sharp s")
        << loopback
        << QByteArray("domain stra\xc3\x9f"
                      "e.example\n")
        << QByteArray("desk") << QByteArray(idna2003 ? "strasse.example" : "xn--strae-oqa.example")
        << false << QList<QByteArray> {} << ownLocale;
    QTest::newRow("domain with a byte that is not UTF-8 is rejected")
        << loopback
        << QByteArray("domain b\xfc"
                      "cher.example\n")
        << QByteArray("desk") << QByteArray() << false << QList<QByteArray> {} << ownLocale;

    // The names are UTF-8 whatever the locale netid is started under.
    const QList<QPair<const char *, QStringList>> locales {
        { "LC_ALL=C.UTF-8", { QStringLiteral("LC_ALL=C.UTF-8") } },
        { "LC_ALL=C", { QStringLiteral("LC_ALL=C") } },
        { "no locale variable",
            { QStringLiteral("-u"), QStringLiteral("LANG"), QStringLiteral("-u"),
                QStringLiteral("LC_ALL"), QStringLiteral("-u"), QStringLiteral("LC_CTYPE"),
                QStringLiteral("-u"), QStringLiteral("LANGUAGE") } },
        { "empty environment", { QStringLiteral("-i") } },
    };
    for (const auto &locale : locales) {
        QTest::addRow("internationalised domain, %s", locale.first)
            << loopback << QByteArray("domain xn--bcher-kva.de\n") << QByteArray("desk")
            << QByteArray("b\xc3\xbc"
                          "cher.de")
            << false << QList<QByteArray> {} << locale.second;
        QTest::addRow("host name outside ASCII, %s", locale.first)
            << loopback << plainDomain << QByteArray("h\xc3\xa9te") << QByteArray("example.net")
            << false << QList<QByteArray> {} << locale.second;
        QTest::addRow("UTF-8 domain, %s", locale.first)
            << loopback
            << QByteArray("domain b\xc3\xbc"
                          "cher.example\n")
            << QByteArray("desk") << QByteArray("xn--bcher-kva.example") << false
            << QList<QByteArray> {} << locale.second;
    }

    // An interface's name is the kernel's bytes, UTF-8 or not, and the
    // report carries them whatever the locale; printf makes the name from
    // the row's bytes, so it reaches ip unconverted.
    const QList<QPair<const char *, QByteArray>> interfaceNames {
        { "UTF-8 interface name", "lan-\xc3\xa9\xe7\xbd\x91" },
        { "interface name with byte 0xFF", "lan-\xff" },
    };
    for (const auto &name : interfaceNames) {
        const QString layout = QStringLiteral("name=$(printf %1)\n"
                                              "ip link add name \"$name\" type veth peer name p0\n"
                                              "test_host_address \"$name\" fe80::5/64\n")
                                   .arg(printfBytes(name.second));
        for (const auto &locale : locales)
            QTest::addRow("%s, %s", name.first, locale.first)
                << layout << plainDomain << QByteArray("desk") << QByteArray("example.net") << true
                << QList<QByteArray> { "1. fe80::5%" + name.second + " Type: IPv6" }
                << locale.second;
    }
}

void tst_Namespaces::reportMatchesTheHost()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, resolvConf);
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, domainName);
    QFETCH(bool, pinned);
    QFETCH(QList<QByteArray>, expectedAddressLines);
    QFETCH(QStringList, locale);

    NetworkNamespace host(QStringLiteral("netid-test-%1-%2").arg(::getpid()).arg(++m_rows));
    const systemview::Output created = host.create();
    QVERIFY2(created.ok(), ("ip netns add failed: " + created.stdErr).constData());
    const bool noResolverFile = resolvConf.isNull();
    if (!noResolverFile) {
        const systemview::Output resolver = host.setResolvConf(resolvConf);
        QVERIFY2(resolver.ok(), ("the resolver file failed: " + resolver.stdErr).constData());
    }

    const QString interfaceName = QString::fromUtf8("lan-\xc3\xa9\xe7\xbd\x91");
    const systemview::Output laidOut = host.shell(prelude + layout, { interfaceName });
    QVERIFY2(laidOut.ok(), ("the layout failed: " + laidOut.stdErr).constData());

    const systemview::Output ip = host.shell(QStringLiteral("ip -o addr"));
    QVERIFY2(ip.ok(), ip.stdErr.constData());
    const QList<QByteArray> addressLines = systemview::addressLines(ip.stdOut);
    if (pinned)
        QCOMPARE(addressLines, expectedAddressLines);

    // netid runs in UTS and mount namespaces of its own, under the row's
    // host name; without a resolver file, an empty /etc is mounted there.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const systemview::Output result = host.netidScript(hostName,
        QStringLiteral("if [ \"$3\" = hide ]; then mount -t tmpfs netid-no-etc /etc; fi\n"
                       "cd \"$2\" && shift 3 && exec \"$@\""),
        { QString(), dir.path(), noResolverFile ? QStringLiteral("hide") : QStringLiteral("keep") },
        locale);

    QVERIFY2(result.ok(), ("netid failed: " + result.stdErr).constData());
    QVERIFY2(result.stdOut.isEmpty() && result.stdErr.isEmpty(),
        ("netid printed: " + result.stdOut + result.stdErr).constData());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("interfaces.txt"))),
        systemview::report(addressLines, hostName, domainName));
}

void tst_Namespaces::controlBytesAreShown_data()
{
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QByteArray>("interfaceName");
    // What the report must carry for each: ip's names, with every control
    // byte as \xHH and nothing else changed.
    QTest::addColumn<QByteArray>("shownHostName");
    QTest::addColumn<QByteArray>("shownInterfaceName");

    QTest::newRow("host name with a line end and a forged address line")
        << QByteArray("pc\n99. 10.6.6.6 Type: IPv4") << QByteArray("lan0")
        << QByteArray("pc\\x0a99. 10.6.6.6 Type: IPv4") << QByteArray("lan0");
    QTest::newRow("host name with a carriage return and a forged name line")
        << QByteArray("pc\rDomain name: evil.example") << QByteArray("lan0")
        << QByteArray("pc\\x0dDomain name: evil.example") << QByteArray("lan0");
    // The kernel refuses white space in an interface name, not the other
    // control bytes.
    QTest::newRow("terminal escapes in both names, a backslash kept")
        << QByteArray("h\x1b[2J\x7f\\x41") << QByteArray("e\x1b]0;x\x07")
        << QByteArray("h\\x1b[2J\\x7f\\x41") << QByteArray("e\\x1b]0;x\\x07");
}

// A name that holds a control byte (set by whoever is root on the host or
// in a container) must not end a report line or start one: the report is
// one line per address plus two, whatever the names hold.
void tst_Namespaces::controlBytesAreShown()
{
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, interfaceName);
    QFETCH(QByteArray, shownHostName);
    QFETCH(QByteArray, shownInterfaceName);

    NetworkNamespace host(QStringLiteral("netid-test-%1-%2").arg(::getpid()).arg(++m_rows));
    const systemview::Output created = host.create();
    QVERIFY2(created.ok(), ("ip netns add failed: " + created.stdErr).constData());
    const systemview::Output resolver = host.setResolvConf("domain example.net\n");
    QVERIFY2(resolver.ok(), ("the resolver file failed: " + resolver.stdErr).constData());
    const systemview::Output laidOut = host.shell(prelude
        + QStringLiteral("ip link set lo up\n"
                         "name=$(printf %1)\n"
                         "ip link add name \"$name\" type veth peer name p0\n"
                         "test_host_address \"$name\" 10.7.0.1/24 fe80::7/64\n")
              .arg(printfBytes(interfaceName)));
    QVERIFY2(laidOut.ok(), ("the layout failed: " + laidOut.stdErr).constData());
    const systemview::Output ip = host.shell(QStringLiteral("ip -o addr"));
    QVERIFY2(ip.ok(), ip.stdErr.constData());
    QCOMPARE(systemview::addressLines(ip.stdOut),
        (QList<QByteArray> { "1. 127.0.0.1 Type: IPv4", "2. ::1 Type: IPv6",
            "3. 10.7.0.1 Type: IPv4", "4. fe80::7%" + interfaceName + " Type: IPv6" }));

    // The kernel's own files and hostname(1) stop at a line end or refuse
    // the name: Python's sethostname() gives the kernel the row's bytes.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("no python3 to set a host name of any bytes with");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const systemview::Output result = host.netidScript("unset",
        QStringLiteral(
            "\"$1\" -c 'import os, socket, sys; socket.sethostname(os.fsencode(sys.argv[1]))' "
            "\"$(printf %1)\"\n"
            "cd \"$2\" && shift 2 && exec \"$@\"")
            .arg(printfBytes(hostName)),
        { python, dir.path() });

    QVERIFY2(result.ok(), ("netid failed: " + result.stdErr).constData());
    QVERIFY2(result.stdOut.isEmpty() && result.stdErr.isEmpty(),
        ("netid printed: " + result.stdOut + result.stdErr).constData());
    const QByteArray report = readFile(dir.filePath(QStringLiteral("interfaces.txt")));
    QCOMPARE(report.count('\n'), 4 + 2);
    QCOMPARE(report,
        systemview::report(
            { "1. 127.0.0.1 Type: IPv4", "2. ::1 Type: IPv6", "3. 10.7.0.1 Type: IPv4",
                "4. fe80::7%" + shownInterfaceName + " Type: IPv6" },
            shownHostName, "example.net"));
}

namespace {

const QByteArray earlierReport = "1. 10.0.0.1 Type: IPv4\nHost name: before\nDomain name: \n";

// What netid left in a folder that held earlierReport as interfaces.txt:
// the earlier report or the whole new one, and nothing else; or, for a
// kill between the link of the new report to its private name and the
// rename over interfaces.txt, the earlier report and the whole new one
// under that private name.
QString outcome(const QString &folder, const QByteArray &whole)
{
    const QStringList entries
        = QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    const QByteArray report = readFile(folder + QStringLiteral("/interfaces.txt"));
    const QRegularExpression privateName(QStringLiteral("^\\.interfaces\\.txt\\.[0-9a-z]{12}$"));
    if (entries.size() == 2 && entries.at(1) == QLatin1String("interfaces.txt")
        && privateName.match(entries.at(0)).hasMatch() && report == earlierReport
        && readFile(folder + QLatin1Char('/') + entries.at(0)) == whole)
        return QStringLiteral("linked, not renamed");
    if (entries != QStringList { QStringLiteral("interfaces.txt") })
        return QStringLiteral("left %1").arg(entries.join(QLatin1Char(' ')));
    if (report == earlierReport)
        return QStringLiteral("earlier");
    if (report == whole)
        return QStringLiteral("whole");
    return QStringLiteral("%1 bytes, neither report").arg(report.size());
}

} // namespace

void tst_Namespaces::failedWriteLeavesTheEarlierReport_data()
{
    // Shell lines that set the limit in the folder netid runs in: a tmpfs
    // of two pages (the earlier report takes one), or a file-size limit
    // of 4 KiB.
    QTest::addColumn<QString>("limit");
    // The shell's redirections for netid.
    QTest::addColumn<QString>("redirections");
    QTest::addColumn<QByteArray>("stdErr");

    const QString fullDisk
        = QStringLiteral("mount -t tmpfs -o size=8k netid-full \"$dir/small\"\n");
    const QString sizeLimit = QStringLiteral("ulimit -f 8\n"); // dash's blocks: 512 bytes
    const QByteArray noSpace = "netid: cannot write interfaces.txt: No space left on device\n";
    QTest::newRow("full disk") << fullDisk << QString() << noSpace;
    QTest::newRow("file-size limit")
        << sizeLimit << QString()
        << QByteArray("netid: cannot write interfaces.txt: File too large\n");
    // A closed stderr must not become the report, nor the report take its
    // message: with no stderr, nothing is said.
    QTest::newRow("full disk, stderr closed") << fullDisk << QStringLiteral("2>&-") << QByteArray();
    QTest::newRow("full disk, standard descriptors closed")
        << fullDisk << QStringLiteral("0<&- 1>&- 2>&-") << QByteArray();
}

// A write that fails: netid runs where a report of some 500 lines
// outgrows what may be written. It must give the reason, exit with status
// 1, and leave the earlier report byte for byte and nothing of its own.
void tst_Namespaces::failedWriteLeavesTheEarlierReport()
{
    QFETCH(QString, limit);
    QFETCH(QString, redirections);
    QFETCH(QByteArray, stdErr);

    NetworkNamespace host(QStringLiteral("netid-test-%1-full").arg(::getpid()));
    const systemview::Output created = host.create();
    QVERIFY2(created.ok(), ("ip netns add failed: " + created.stdErr).constData());
    const systemview::Output laidOut = host.shell(prelude
        + QStringLiteral("ip link set lo up\n"
                         "test_host_bridge br0 down\n"
                         "i=1; while [ $i -le 250 ]; do\n"
                         "  test_host_address br0 10.4.0.$i/16 2001:db8:4::$i/64\n"
                         "  i=$((i + 1)); done\n"));
    QVERIFY2(laidOut.ok(), ("the layout failed: " + laidOut.stdErr).constData());
    const systemview::Output ip = host.shell(QStringLiteral("ip -o addr"));
    QVERIFY2(ip.ok(), ip.stdErr.constData());
    const QByteArray expected
        = systemview::report(systemview::addressLines(ip.stdOut), "full", QByteArray());
    QVERIFY2(expected.size() > 8 * 1024,
        qPrintable(
            QStringLiteral("the report of %1 bytes must outgrow the limit").arg(expected.size())));

    // SIGXFSZ is ignored, so that the size limit fails a write as a full
    // disk does; netid's output and status are kept outside the folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const systemview::Output result = host.netidScript("full",
        QStringLiteral("set -e\n"
                       "dir=$1 earlier=$2 && shift 2\n"
                       "mkdir \"$dir/small\"\n"
                       "%1"
                       "cd \"$dir/small\"\n"
                       "printf %s \"$earlier\" > interfaces.txt\n"
                       "status=0; \"$@\" 2> ../stderr %2 || status=$?\n"
                       "echo $status > ../status\n"
                       "ls -A > ../entries\n"
                       "cat interfaces.txt > ../report\n")
            .arg(limit, redirections),
        { dir.path(), QString::fromLatin1(earlierReport) });
    QVERIFY2(result.ok(), ("the run failed: " + result.stdErr).constData());

    QCOMPARE(readFile(dir.filePath(QStringLiteral("status"))), QByteArray("1\n"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stderr"))), stdErr);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("report"))), earlierReport);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("entries"))), QByteArray("interfaces.txt\n"));
}

namespace {

// The large host the kill and memory tests run netid on: 100,000
// addresses, 90,000 IPv4 and 10,000 IPv6 (every tenth link-local), a
// thousand to a bridge. Few IPv6 ones, because the kernel walks all of a
// namespace's IPv6 addresses on each one added: half IPv6 would take two
// minutes to lay out, this takes seconds.
constexpr int largeHostIPv4 = 90000;
constexpr int largeHostIPv6 = 10000;

// A namespace host with those addresses on bridges that are down, laid out
// in one `ip -batch`; its report, with the host name "large", is returned
// through *expected.
bool layOutLargeHost(const NetworkNamespace &host, QByteArray *expected)
{
    if (!host.create().ok() || !host.setResolvConf("domain example.net\n").ok())
        return false;
    const systemview::Output laidOut = host.shell(prelude
            + QStringLiteral(
                "ip link set lo up\n"
                "{ b=0; while [ $b -lt $((($1 + $2) / 1000)) ]; do\n"
                "    echo \"link add br$b type bridge\"; echo \"link set br$b addrgenmode none\"\n"
                "    b=$((b + 1)); done\n"
                "  i=0; while [ $i -lt $1 ]; do\n"
                "    echo \"addr add 10.$((i >> 16 & 255)).$((i >> 8 & 255)).$((i & 255))/8 dev "
                "br$((i / 1000))\"\n"
                "    i=$((i + 1)); done\n"
                "  i=0; while [ $i -lt $2 ]; do\n"
                "    if [ $((i % 10)) -eq 0 ]; then prefix=fe80; else prefix=2001:db8; fi\n"
                "    printf 'addr add %s::%x:%x/64 dev br%d nodad\\n' $prefix $((i >> 16)) "
                "$((i & 65535)) $((($1 + i) / 1000))\n"
                "    i=$((i + 1)); done; } | ip -batch -\n"),
        { QString::number(largeHostIPv4), QString::number(largeHostIPv6) });
    if (!laidOut.ok()) {
        qWarning("the layout failed: %s", laidOut.stdErr.constData());
        return false;
    }
    const systemview::Output ip = host.shell(QStringLiteral("ip -o addr"));
    *expected = systemview::report(systemview::addressLines(ip.stdOut), "large", "example.net");
    return ip.ok()
        && systemview::addressLines(ip.stdOut).size() == largeHostIPv4 + largeHostIPv6 + 2;
}

// What each run of a folder's run1, run2... left, by outcome, and the runs
// that left anything but the earlier report or the whole new one (or,
// where killed, the whole new one linked but not yet renamed).
QString outcomes(
    const QString &folder, int runs, const QByteArray &whole, bool killed, QStringList *faults)
{
    QMap<QString, int> counts;
    for (int run = 1; run <= runs; ++run) {
        const QString left = outcome(folder + QStringLiteral("/run%1").arg(run), whole);
        ++counts[left];
        if (left != QLatin1String("earlier") && left != QLatin1String("whole")
            && !(killed && left == QLatin1String("linked, not renamed")))
            faults->append(QStringLiteral("run %1: %2").arg(run).arg(left));
    }
    QStringList summary;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count)
        summary.append(QStringLiteral("%1 %2").arg(count.value()).arg(count.key()));
    return summary.join(QStringLiteral(", "));
}

} // namespace

// netid killed (SIGKILL) at random moments of its run on a large host,
// over an earlier report: each run must leave the earlier report or the
// whole new one, and nothing of its own.
void tst_Namespaces::killLeavesOneReportOrTheOther()
{
    NetworkNamespace host(QStringLiteral("netid-test-%1-kill").arg(::getpid()));
    QByteArray expected;
    QVERIFY(layOutLargeHost(host, &expected));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString once = QStringLiteral("cd \"$1\" && shift && exec \"$@\"");
    QElapsedTimer timer;
    timer.start();
    const systemview::Output whole = host.netidScript("large", once, { dir.path() });
    const qint64 runTime = timer.elapsed();
    QVERIFY2(whole.ok(), whole.stdErr.constData());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("interfaces.txt"))), expected);

    // From the start to a little past a whole run's time, with the start
    // of netid's process and namespaces; every other kill in the run's
    // last third, where the report is written. In batches, each well
    // within a script's time where netid is slow (a sanitizer, a loaded
    // machine).
    const int runs = 120;
    const int batch = 20;
    QStringList delays;
    for (int run = 0; run < runs; ++run) {
        const double from = run % 2 ? 0.0 : 0.66;
        const double delay
            = double(runTime) * (from + QRandomGenerator::global()->bounded(1.25 - from));
        delays.append(QString::number(delay / 1000.0, 'f', 4));
    }
    for (int first = 0; first < runs; first += batch) {
        const systemview::Output killed = host.netidScript("large",
            QStringLiteral("dir=$1 earlier=$2 delays=$3 n=$4 && shift 4\n"
                           "for delay in $delays; do\n"
                           "  n=$((n + 1)) && mkdir \"$dir/run$n\"\n"
                           "  printf %s \"$earlier\" > \"$dir/run$n/interfaces.txt\"\n"
                           "  (cd \"$dir/run$n\" && exec \"$@\") & pid=$!\n"
                           "  sleep \"$delay\"; kill -KILL $pid 2> /dev/null || true\n"
                           "  wait $pid || true\n"
                           "done\n"),
            { dir.path(), QString::fromLatin1(earlierReport),
                delays.mid(first, batch).join(QLatin1Char(' ')), QString::number(first) });
        QVERIFY2(killed.ok(),
            qPrintable(QStringLiteral("runs of %1 ms from %2: ").arg(runTime).arg(first + 1)
                + QString::fromLocal8Bit(killed.stdErr)));
    }

    QStringList faults;
    const QString summary = outcomes(dir.path(), runs, expected, true, &faults);
    qInfo("%d runs of %lld ms killed at random: %s", runs, runTime, qPrintable(summary));
    QVERIFY2(faults.isEmpty(),
        qPrintable(faults.join(QStringLiteral("; ")) + QStringLiteral(" (delays in s: ")
            + delays.join(QLatin1Char(' ')) + QLatin1Char(')')));
}

// netid under address-space limits (ulimit -v) just below the least it
// needs on a large host, so that an allocation fails late in its run: each
// run must fail and leave the earlier report byte for byte, or succeed
// with the whole new one, and nothing of its own.
void tst_Namespaces::memoryShortageLeavesTheEarlierReport()
{
    NetworkNamespace host(QStringLiteral("netid-test-%1-memory").arg(::getpid()));
    QByteArray expected;
    QVERIFY(layOutLargeHost(host, &expected));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The least limit is found by bisection in 4 KiB steps, between 1 MiB
    // and 4 GiB (dash's ulimit -v counts KiB).
    const systemview::Output result = host.netidScript("large",
        QStringLiteral(
            "dir=$1 earlier=$2 && shift 2\n"
            "mkdir \"$dir/probe\"\n"
            "lo=1024 hi=4194304\n"
            "if ! (cd \"$dir/probe\" && ulimit -v $hi && exec \"$@\") > /dev/null 2>&1; then\n"
            "  echo 0 > \"$dir/least\"; exit 0; fi\n"
            "while [ $((hi - lo)) -gt 4 ]; do\n"
            "  mid=$(((lo + hi) / 2))\n"
            "  if (cd \"$dir/probe\" && ulimit -v $mid && exec \"$@\") > /dev/null 2>&1\n"
            "  then hi=$mid; else lo=$mid; fi\n"
            "done\n"
            "echo $hi > \"$dir/least\"\n"
            "n=0\n"
            "for below in 4 8 12 16 20 24 32 40 48 64 80 96 128 160 192 256; do\n"
            "  n=$((n + 1)) && mkdir \"$dir/run$n\"\n"
            "  printf %s \"$earlier\" > \"$dir/run$n/interfaces.txt\"\n"
            "  (cd \"$dir/run$n\" && ulimit -v $((hi - below)) && exec \"$@\") \\\n"
            "    > /dev/null 2>&1 || true\n"
            "done\n"),
        { dir.path(), QString::fromLatin1(earlierReport) });
    QVERIFY2(result.ok(), result.stdErr.constData());
    const int least = readFile(dir.filePath(QStringLiteral("least"))).trimmed().toInt();
    if (least == 0)
        QSKIP("netid does not run under an address-space limit of 4 GiB here (a sanitizer's "
              "shadow memory): no allocation can be made to fail late");

    QStringList faults;
    const QString summary = outcomes(dir.path(), 16, expected, false, &faults);
    qInfo("least address space %d KiB; 16 runs below it: %s", least, qPrintable(summary));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(tst_Namespaces)
#include "tst_namespaces.moc"
