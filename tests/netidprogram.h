// The netid the program tests run: the one built beside them, or the one
// the environment names in NETID_TEST_PROGRAM (a release's netid, for its
// recipient's tests), started through NETID_TEST_RUNNER when that is set
// (qemu's user mode, for another machine's netid).
#pragma once

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace netidprogram {

inline QString path()
{
    const QByteArray named = qgetenv("NETID_TEST_PROGRAM");
    return named.isEmpty() ? QStringLiteral(NETID_BINARY) : QFile::decodeName(named);
}

// The Qt line (5 or 6) the netid under test is built on: NETID_TEST_PROGRAM_QT
// where the environment names another netid (the self-contained one is on
// Qt 5.15 whatever Qt the tests are built on), else the tests' own.
inline int qtMajor()
{
    bool ok = false;
    const int named = qEnvironmentVariableIntValue("NETID_TEST_PROGRAM_QT", &ok);
    return ok ? named : QT_VERSION_MAJOR;
}

// The words that start the netid at netidPath.
inline QStringList command(const QString &netidPath)
{
    QStringList words;
    const QByteArray runner = qgetenv("NETID_TEST_RUNNER");
    if (!runner.isEmpty())
        words.append(QFile::decodeName(runner));
    words.append(netidPath);
    return words;
}

} // namespace netidprogram
