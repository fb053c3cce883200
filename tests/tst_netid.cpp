// The built netid, run as a user runs it: in a scratch directory, with and
// without arguments, over an earlier report, and where the report cannot be
// written. The report it must write is built from the system's own view.

#include "netidprogram.h"
#include "systemview.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

enum Obstacle {
    DirectoryInTheWay,
    ReadOnlyReport,
    UnwritableDirectory,
    RemovedDirectory,
    PlantedSymlink,
    DanglingSymlink,
    PlantedHardLink,
    FifoWithoutReader,
    FifoWithReader
};
Q_DECLARE_METATYPE(Obstacle)

namespace {

const QString reportName = QStringLiteral("interfaces.txt");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The system's own wording of an error: strerror() for an errno value; on
// Windows, FormatMessage() for a Win32 error code, as Qt words it.
QByteArray systemReason(int error)
{
#ifdef Q_OS_WIN
    return qt_error_string(error).toLocal8Bit();
#else
    return QByteArray(std::strerror(error));
#endif
}

// The words that run a command as nobody when this process is root, so
// that a denial or another user's planting is real; none otherwise, or
// where setpriv is missing.
QStringList asNobody()
{
#ifdef Q_OS_WIN
    return QStringList();
#else
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        return QStringList();
    return QStringList { setpriv, QStringLiteral("--reuid=nobody"),
        QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups") };
#endif
}

bool isFifo(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path)
    return false;
#else
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
#endif
}

#ifndef Q_OS_WIN
// The report this host should give, from ip, the kernel's host name and the
// resolver's file.
QByteArray expectedView()
{
    QByteArray ipError;
    const QByteArray report = systemview::hostReport(&ipError);
    if (!ipError.isEmpty())
        qWarning("ip -o addr failed: %s", ipError.constData());
    return report;
}

// On Linux the whole report is known in advance, byte for byte.
QByteArray reportView(const QByteArray &report)
{
    return report;
}
#else
// On Windows the judge is ipconfig /all, which prints the addresses in an
// order of its own and the scopes as numbers: the report is compared as the
// sorted list of its addresses, without scopes, and its host name.
QByteArray expectedView()
{
    const systemview::Output ipconfig
        = systemview::run(QStringLiteral("ipconfig"), { QStringLiteral("/all") });
    if (!ipconfig.ok())
        qWarning("ipconfig /all failed: %s", ipconfig.stdErr.constData());
    return systemview::ipconfigView(ipconfig.stdOut);
}

QByteArray reportView(const QByteArray &report)
{
    return systemview::reportView(report);
}
#endif

} // namespace

class tst_Netid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesTheHostsReport_data();
    void writesTheHostsReport();
    void failsWithoutTouchingAnything_data();
    void failsWithoutTouchingAnything();
    void failsWhenTheInterfacesCannotBeRead();
    void replacesAReportAnotherUserPlanted_data();
    void replacesAReportAnotherUserPlanted();
    void saysWhyADescriptorCannotBeReserved_data();
    void saysWhyADescriptorCannotBeReserved();

private:
    QString m_unprivilegedNetid; // a copy that an unprivileged user may run
    QTemporaryDir m_binDir;
};

void tst_Netid::initTestCase()
{
    QVERIFY2(QFileInfo(netidprogram::path()).isExecutable(), qPrintable(netidprogram::path()));
#ifndef Q_OS_WIN
    if (systemview::ipTool().isEmpty())
        QSKIP("iproute2's ip is not installed: nothing independent to check the report against");
    if (!QFileInfo::exists(QStringLiteral("/proc/sys/kernel/hostname")))
        QSKIP("no /proc/sys/kernel/hostname to read the host name from");

    // The build tree may sit where nobody else can reach it.
    QVERIFY(m_binDir.isValid());
    m_unprivilegedNetid = m_binDir.filePath(QStringLiteral("netid"));
    QVERIFY(QFile::copy(netidprogram::path(), m_unprivilegedNetid));
    QVERIFY(QFile::setPermissions(m_binDir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
            | QFile::ExeOther));
#endif
}

void tst_Netid::writesTheHostsReport_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("earlierReport");

    QTest::newRow("fresh directory") << QStringList() << QByteArray();
    QTest::newRow("longer earlier report")
        << QStringList() << QByteArray(64 * 1024, 'x') + "\nend\n";
    QTest::newRow("arguments are ignored") << QStringList { QStringLiteral("--help"),
        QStringLiteral("-o"), QStringLiteral("other.txt"), QStringLiteral("-platform"),
        QStringLiteral("offscreen") } << QByteArray("1. 10.9.9.9 Type: IPv4\n");
}

void tst_Netid::writesTheHostsReport()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, earlierReport);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!earlierReport.isEmpty())
        QVERIFY(writeFile(dir.filePath(reportName), earlierReport));

    const QByteArray before = expectedView();
    const QStringList command = netidprogram::command(netidprogram::path()) + arguments;
    const systemview::Output result = systemview::run(command.first(), command.mid(1), dir.path());
    const QByteArray after = expectedView();
    if (before != after)
        QSKIP("the host's addresses changed while netid ran");

    QVERIFY2(result.exitCode == 0, result.stdErr.constData());
    QVERIFY2(result.stdOut.isEmpty(), ("netid printed on stdout: " + result.stdOut).constData());
    QVERIFY2(result.stdErr.isEmpty(), ("netid printed on stderr: " + result.stdErr).constData());
    const QByteArray report = readFile(dir.filePath(reportName));
#ifdef Q_OS_WIN
    QVERIFY2(report.count('\n') == report.count("\r\n") && report.endsWith("\r\n"),
        ("every line must end with CR LF: " + report).constData());
#endif
    QCOMPARE(reportView(report), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList { reportName });
}

void tst_Netid::failsWithoutTouchingAnything_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("deniedPath"); // must be unwritable for the user netid runs as
    QTest::addColumn<QByteArray>("reason");

#ifdef Q_OS_WIN
    QTest::newRow("directory in the way")
        << DirectoryInTheWay << QString() << systemReason(ERROR_ACCESS_DENIED);
    // A symbolic link or junction cannot be planted under Wine, which
    // follows a Linux symbolic link as the file it names; a hard link can.
    QTest::newRow("hard link to another file")
        << PlantedHardLink << QString() << QByteArray("Has other hard links (not written)");
#else
    QTest::newRow("directory in the way") << DirectoryInTheWay << QString() << systemReason(EISDIR);
    QTest::newRow("read-only report") << ReadOnlyReport << reportName << systemReason(EACCES);
    QTest::newRow("unwritable directory")
        << UnwritableDirectory << QStringLiteral(".") << systemReason(EACCES);
    QTest::newRow("directory removed") << RemovedDirectory << QString() << systemReason(ENOENT);
    // Planted by another user in a folder anyone may write, for whoever runs
    // netid there next, root included.
    const QByteArray symlink = "Is a symbolic link (not followed)";
    const QByteArray notRegular = "Not a regular file";
    QTest::newRow("symbolic link to another file") << PlantedSymlink << QString() << symlink;
    QTest::newRow("dangling symbolic link") << DanglingSymlink << QString() << symlink;
    QTest::newRow("hard link to another file")
        << PlantedHardLink << QString() << QByteArray("Has other hard links (not written)");
    QTest::newRow("FIFO without a reader") << FifoWithoutReader << QString() << notRegular;
    QTest::newRow("FIFO with a reader") << FifoWithReader << QString() << notRegular;
#endif
}

// Each obstacle is set up in a scratch directory; netid must exit with
// status 1, say on stderr which file and why, and leave things as they were.
void tst_Netid::failsWithoutTouchingAnything()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, deniedPath);
    QFETCH(QByteArray, reason);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(QFile::setPermissions(
        scratch.path(), QFile::permissions(scratch.path()) | QFile::ExeOther | QFile::ReadOther));
    const QString workDir = scratch.filePath(QStringLiteral("work"));
    const QString report = workDir + QLatin1Char('/') + reportName;
    QVERIFY(QDir().mkpath(workDir));
    const QByteArray earlier = "1. 10.0.0.1 Type: IPv4\nHost name: before\nDomain name: \n";
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadOther;
    const QFile::Permissions searchable = readable | QFile::ExeOwner | QFile::ExeOther;
    const QFile::Permissions anyoneWrites = searchable | QFile::WriteOwner | QFile::WriteOther;
    // The file a planted name leads to, outside the folder, which netid
    // must not touch.
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    const QByteArray victimContent = "the victim's own content\n";
    QStringList command = netidprogram::command(netidprogram::path());
    const QStringList planter = asNobody();

    switch (obstacle) {
    case DirectoryInTheWay:
        QVERIFY(QDir().mkdir(report));
        break;
    case ReadOnlyReport:
        // The directory stays writable: only the file itself forbids it.
        QVERIFY(writeFile(report, earlier));
        QVERIFY(QFile::setPermissions(report, readable));
        QVERIFY(QFile::setPermissions(workDir, anyoneWrites));
        break;
    case UnwritableDirectory:
        QVERIFY(QFile::setPermissions(workDir, searchable));
        break;
    case RemovedDirectory:
        break;
#ifdef Q_OS_WIN
    case PlantedHardLink:
        QVERIFY(writeFile(victim, victimContent));
        QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(report.utf16()),
            reinterpret_cast<const wchar_t *>(victim.utf16()), nullptr));
        break;
    case PlantedSymlink:
    case DanglingSymlink:
    case FifoWithoutReader:
    case FifoWithReader:
        QFAIL("no such row on Windows");
#else
    case PlantedSymlink:
    case DanglingSymlink:
    case PlantedHardLink:
    case FifoWithoutReader:
    case FifoWithReader: {
        if (obstacle == PlantedSymlink || obstacle == PlantedHardLink)
            QVERIFY(writeFile(victim, victimContent));
        QVERIFY(QFile::setPermissions(workDir, anyoneWrites));
        const char *const plant = obstacle == PlantedHardLink ? "ln \"$1\" interfaces.txt"
            : obstacle == FifoWithoutReader || obstacle == FifoWithReader
            ? "mkfifo interfaces.txt"
            : "ln -s \"$1\" interfaces.txt";
        // A hard link to a file of another user's is the kernel's to refuse
        // (fs.protected_hardlinks): made by the owner here.
        const QStringList by = obstacle == PlantedHardLink ? QStringList() : planter;
        const QStringList planting = by
            + QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QString::fromLatin1(plant), QStringLiteral("sh"), victim };
        const systemview::Output planted
            = systemview::run(planting.first(), planting.mid(1), workDir);
        QVERIFY2(planted.ok(), planted.stdErr.constData());
        if (obstacle == FifoWithReader)
            // A reader that netid itself holds, so that opening the FIFO
            // for writing succeeds and would take the report.
            command = QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("exec 3<> interfaces.txt && exec \"$@\""), QStringLiteral("sh") }
                + command;
        break;
    }
#endif
    }

#ifndef Q_OS_WIN
    if (!deniedPath.isEmpty()) {
        if (::geteuid() == 0) {
            // Root writes wherever it likes; run as nobody instead.
            if (planter.isEmpty())
                QSKIP("running as root without setpriv: the denial cannot be made real");
            command = planter + netidprogram::command(m_unprivilegedNetid);
        }
        const QStringList probeCommand = (::geteuid() == 0 ? planter : QStringList())
            + QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("test -w \"$1\""), QStringLiteral("sh"), deniedPath };
        const systemview::Output probe
            = systemview::run(probeCommand.first(), probeCommand.mid(1), workDir);
        if (probe.exitCode != 1)
            QSKIP(qPrintable(QStringLiteral("%1 is writable for the user netid would run as: "
                                            "the denial would not be real")
                                 .arg(deniedPath)));
    }
#endif

    const systemview::Output result = obstacle == RemovedDirectory
        // netid starts in its working directory, which is gone by then.
        ? systemview::run(QStringLiteral("/bin/sh"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\""),
                QStringLiteral("sh"), workDir }
                + command,
            scratch.path())
        : systemview::run(command.first(), command.mid(1), workDir);

    QVERIFY2(result.exitCode == 1, result.stdErr.constData());
    QVERIFY2(result.stdOut.isEmpty(), ("netid printed on stdout: " + result.stdOut).constData());
    const QList<QByteArray> errLines = result.stdErr.split('\n');
    QVERIFY2(errLines.size() == 2 && errLines.last().isEmpty(),
        ("expected one line on stderr, got: " + result.stdErr).constData());
    QByteArray message = errLines.first();
#ifdef Q_OS_WIN
    // The C runtime ends a line on stderr with CR LF.
    if (message.endsWith('\r'))
        message.chop(1);
#endif
    QCOMPARE(message, "netid: cannot open " + reportName.toLatin1() + ": " + reason);

    const QFileInfo after(report);
    switch (obstacle) {
    case DirectoryInTheWay:
        QVERIFY(after.isDir());
        QVERIFY(QDir(report).isEmpty());
        break;
    case ReadOnlyReport:
        QCOMPARE(readFile(report), earlier);
        QCOMPARE(QDir(workDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList { reportName });
        break;
    case UnwritableDirectory:
        QVERIFY2(QDir(workDir).isEmpty(), "netid left a file in a directory it may not write");
        break;
    case RemovedDirectory:
        QVERIFY(!QFileInfo::exists(workDir));
        break;
    case PlantedSymlink:
    case DanglingSymlink:
        QCOMPARE(after.symLinkTarget(), victim);
        QCOMPARE(readFile(victim), obstacle == DanglingSymlink ? QByteArray() : victimContent);
        QVERIFY2(obstacle != DanglingSymlink || !QFileInfo::exists(victim),
            "netid made the file a dangling link names");
        break;
    case PlantedHardLink:
        QCOMPARE(readFile(victim), victimContent);
        break;
    case FifoWithoutReader:
    case FifoWithReader:
        QVERIFY2(isFifo(report), "the FIFO is not there as it was");
        break;
    }
    QVERIFY2(QDir(workDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() <= 1,
        "netid left a file of its own beside the obstacle");
}

// A sandbox that refuses netlink sockets (systemd's
// RestrictAddressFamilies=AF_INET AF_INET6, a container's seccomp profile)
// leaves Qt no way to list the interfaces: netid must say so in one line
// of its own, with the system's reason, exit with status 1, and leave the
// earlier report as it was.
void tst_Netid::failsWhenTheInterfacesCannotBeRead()
{
#ifndef NETID_NONETLINK
    QSKIP("no netlink sandbox here (tests/windows/query.sh fails the query on Windows)");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray earlier = "1. 10.0.0.1 Type: IPv4\nHost name: before\nDomain name: \n";
    QVERIFY(writeFile(dir.filePath(reportName), earlier));

    const systemview::Output result = systemview::run(
        QStringLiteral(NETID_NONETLINK), netidprogram::command(netidprogram::path()), dir.path());

    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.stdOut.isEmpty(), ("netid printed on stdout: " + result.stdOut).constData());
    QCOMPARE(result.stdErr,
        "netid: cannot read the network interfaces: " + systemReason(EAFNOSUPPORT) + '\n');
    QCOMPARE(readFile(dir.filePath(reportName)), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList { reportName });
#endif
}

void tst_Netid::replacesAReportAnotherUserPlanted_data()
{
    // What nobody does in a folder anyone may write before root runs
    // netid there, a shell command line run as nobody.
    QTest::addColumn<QString>("planting");

    QTest::newRow("a file anyone may write")
        << QStringLiteral("echo planted > interfaces.txt && chmod 666 interfaces.txt");
    QTest::newRow("a read-only file")
        << QStringLiteral("echo planted > interfaces.txt && chmod 444 interfaces.txt");
    // A lease makes whoever opens the file for writing wait for (or, not
    // blocking, be refused by) its holder.
    QTest::newRow("a file under a lease")
        << QStringLiteral("echo planted > interfaces.txt && exec python3 -c '"
                          "import fcntl, sys, time\n"
                          "f = open(\"interfaces.txt\")\n"
                          "fcntl.fcntl(f, fcntl.F_SETLEASE, fcntl.F_RDLCK)\n"
                          "print(\"held\", flush=True)\n"
                          "time.sleep(60)' > lease &\n"
                          "until [ -s lease ]; do sleep 0.05; done");
}

// A report planted by another user (nobody) where root runs netid is
// replaced as a name: the report is root's, nobody cannot write it, and
// nothing of what nobody wrote is left.
void tst_Netid::replacesAReportAnotherUserPlanted()
{
#ifdef Q_OS_WIN
    QSKIP("another user's planting is tried on Linux (tests/windows plants a symbolic link)");
#else
    QFETCH(QString, planting);
    const QStringList nobody = asNobody();
    if (nobody.isEmpty())
        QSKIP("needs root and setpriv, to plant as nobody");
    if (planting.contains(QLatin1String("python3"))
        && QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("no python3 to hold a lease with");

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(QFile::setPermissions(
        scratch.path(), QFile::permissions(scratch.path()) | QFile::ExeOther | QFile::ReadOther));
    const QString workDir = scratch.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(workDir));
    QVERIFY(QFile::setPermissions(workDir,
        QFile::permissions(workDir) | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther
            | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup));
    const QStringList plant
        = nobody + QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"), planting };
    const systemview::Output planted = systemview::run(plant.first(), plant.mid(1), workDir);
    QVERIFY2(planted.ok(), planted.stdErr.constData());

    const QByteArray before = expectedView();
    const QStringList command = QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("umask 022 && exec \"$@\""), QStringLiteral("sh") }
        + netidprogram::command(netidprogram::path());
    QElapsedTimer timer;
    timer.start();
    const systemview::Output result = systemview::run(command.first(), command.mid(1), workDir);
    const qint64 took = timer.elapsed();
    QFile::remove(workDir + QStringLiteral("/lease")); // ends the lease holder's wait
    if (expectedView() != before)
        QSKIP("the host's addresses changed while netid ran");

    QVERIFY2(result.ok(), result.stdErr.constData());
    QVERIFY2(result.stdErr.isEmpty(), result.stdErr.constData());
    QVERIFY2(took < 10000, qPrintable(QStringLiteral("netid took %1 ms").arg(took)));
    const QString report = workDir + QLatin1Char('/') + reportName;
    QCOMPARE(readFile(report), before);
    QCOMPARE(QFileInfo(report).ownerId(), uint(0));
    const QStringList probe = nobody
        + QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("test -w interfaces.txt") };
    QCOMPARE(systemview::run(probe.first(), probe.mid(1), workDir).exitCode, 1);
    QStringList left
        = QDir(workDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    left.removeAll(QStringLiteral("lease"));
    QCOMPARE(left, QStringList { reportName });
#endif
}

void tst_Netid::saysWhyADescriptorCannotBeReserved_data()
{
    QTest::addColumn<QString>("setUp"); // shell lines before netid starts
    QTest::addColumn<bool>("asRoot"); // in a mount namespace of its own
    QTest::addColumn<QByteArray>("message");

    // Where no descriptor may be opened at all; a netid that loads shared
    // libraries cannot start so (the static one can).
    QTest::newRow("standard input, no descriptor allowed") << QStringLiteral(
        "exec 0<&- && ulimit -n 0") << false << "standard input: " + systemReason(EMFILE);
    // A root whose /dev is empty, as in a bare chroot.
    QTest::newRow("standard output, no /dev/null")
        << QStringLiteral("mount -t tmpfs netid-no-dev /dev && exec 1>&-") << true
        << "standard output: " + systemReason(ENOENT);
}

// A closed standard descriptor that cannot be opened on /dev/null stops
// netid before it has made anything; with stderr open, it says why.
void tst_Netid::saysWhyADescriptorCannotBeReserved()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no descriptors to reserve");
#else
    QFETCH(QString, setUp);
    QFETCH(bool, asRoot);
    QFETCH(QByteArray, message);
    if (!qEnvironmentVariableIsEmpty("NETID_TEST_RUNNER"))
        QSKIP("the runner could not start there");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (asRoot && (::geteuid() != 0 || unshare.isEmpty()))
        QSKIP("needs root and unshare, for a mount namespace");
    if (asRoot) {
        // A chroot whose root is not a mount point has no mount namespace
        // to give (sbuild's unshare mode).
        const systemview::Output probe
            = systemview::run(unshare, { QStringLiteral("--mount"), QStringLiteral("true") });
        if (!probe.ok())
            QSKIP(("cannot make a mount namespace here: " + probe.stdErr.trimmed()).constData());
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList command
        = (asRoot ? QStringList { unshare, QStringLiteral("--mount") } : QStringList())
        + QStringList { QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              setUp + QStringLiteral(" && exec \"$@\""), QStringLiteral("sh") }
        + netidprogram::command(netidprogram::path());
    const systemview::Output result = systemview::run(command.first(), command.mid(1), dir.path());
    if (result.exitCode == 127 && result.stdErr.contains("error while loading shared libraries"))
        QSKIP("this netid loads shared libraries, which it cannot open there");

    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.stdErr, "netid: cannot open /dev/null for the closed " + message + '\n');
    QVERIFY(QDir(dir.path()).isEmpty());
#endif
}

QTEST_GUILESS_MAIN(tst_Netid)
#include "tst_netid.moc"
