// The encoding netid's names are in, set before Qt starts.
#pragma once

#include <QtCore/QtGlobal>

namespace netid {

#if defined(Q_OS_UNIX)
// On Linux the report's names are UTF-8 whatever the caller's locale, so
// that a fleet's reports do not change encoding with how netid was started
// (LC_ALL=C, or no locale variable at all, as cron jobs, services and
// `ssh host command` have it). Interface names are not touched: they are
// the kernel's bytes (see report.cpp).
//
// Qt 6 takes text as UTF-8 on Unix already, but where the locale's
// character set is another, QCoreApplication's constructor switches
// LC_CTYPE to a UTF-8 locale itself and, from Qt 6.5 on, says so on
// stderr: netid asks for C.UTF-8's character type first. Qt 5 converts
// with the locale's codec, which it is given as UTF-8 instead; Qt then
// never asks the C library for the locale.
void useUtf8Encoding();
#else
// Windows writes its names in the ANSI code page, as its own tools do.
inline void useUtf8Encoding() { }
#endif

} // namespace netid
