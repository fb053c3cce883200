#include "encoding.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtCore/QByteArray>

#include <clocale>
#include <cstdlib>

#include <langinfo.h>
#else
#include <QtCore/QTextCodec>
#endif

namespace netid {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
void useUtf8Encoding()
{
    // The locale the environment gives, as Qt is about to take it.
    std::setlocale(LC_ALL, "");
    const char *const characterSet = nl_langinfo(CODESET);
    if (qstricmp(characterSet, "UTF-8") == 0 || qstricmp(characterSet, "utf8") == 0)
        return;
    // LC_ALL, when set, stands above LC_CTYPE; the other categories mean
    // nothing to the report.
    const char *const all = std::getenv("LC_ALL");
    ::setenv(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
}
#else
void useUtf8Encoding()
{
    // 106 is UTF-8's MIB enum: it is found without looking at the locale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForMib(106));
}
#endif

} // namespace netid
