// The character type netid runs under, set before Qt starts.
#pragma once

#include <QtCore/QtGlobal>

namespace netid {

#if defined(Q_OS_UNIX) && QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6 turns text into UTF-8 whatever the locale's character set. Where
// that set is another (LC_ALL=C, or no locale variable at all, as cron
// jobs, services and `ssh host command` have it), QCoreApplication's
// constructor switches LC_CTYPE to a UTF-8 locale itself and, from Qt 6.5
// on, says so on stderr. netid asks for C.UTF-8's character type first:
// the report is the same either way, and a run that succeeds prints
// nothing.
void useUtf8CharacterType();
#else
// Qt 5 and Windows take the locale as it is.
inline void useUtf8CharacterType() { }
#endif

} // namespace netid
