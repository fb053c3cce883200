// Where the report goes: interfaces.txt in the working directory, which
// others may be able to write (a shared download folder, /tmp), and which
// netid may be running in as root or as the administrator. The report is
// made whole in a file of its own beside it and only then put in its
// place, so that an earlier report is either left exactly as it was or
// replaced by the whole new one: a kill, a full disk or a failed
// allocation in between leaves the earlier one.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

namespace netid {

class NewReportFile {
public:
    // name: ASCII, in the working directory.
    explicit NewReportFile(const char *name) : m_name(name) { }
    // A new file not put in place is removed with whatever name it had.
    ~NewReportFile();
    NewReportFile(const NewReportFile &) = delete;
    NewReportFile &operator=(const NewReportFile &) = delete;

    // Looks at what stands at the name, and refuses (nothing made, nothing
    // changed) what a user may not replace or what another user may have
    // planted there: an existing file the user may not write, a symbolic
    // link (or on Windows any reparse point), anything but a regular file,
    // a file with other hard links. Then makes the new file, empty and open
    // for writing, unbuffered, without QIODevice::Text. Returns an empty
    // string, else the reason in words for netid's message.
    QString open();
    // The new file, for the report's bytes.
    QFile &file() { return m_file; }
    // Flushes the new file to the disk, closes it, and renames it over the
    // name: whatever stands there then is replaced as a name, never
    // written through. Returns an empty string, else the reason; the
    // earlier file is as it was then.
    QString replace();

private:
    const char *m_name;
    QFile m_file;
    // The name the new file has until it is put in place, once it has one
    // (on Linux it may have none until replace()).
    QString m_privateName;
};

// A name beside name for netid's new file: hidden, and not one another
// user can guess and plant ahead (the system's random numbers).
inline QString privateNameFor(const char *name)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString privateName = QLatin1Char('.') + QLatin1String(name) + QLatin1Char('.');
    for (int i = 0; i < 12; ++i)
        privateName += letters.at(int(QRandomGenerator::system()->bounded(letters.size())));
    return privateName;
}

} // namespace netid
