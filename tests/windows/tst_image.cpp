// netid.exe as Windows itself reads it, under Wine: the load configuration
// and the delay imports (through dbghelp's image readers), the manifest
// (through the resource loader) and the version resource
// (GetFileVersionInfoW and VerQueryValueW, as Explorer's Properties do).

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QXmlStreamReader>
#include <QtTest/QtTest>

#include <windows.h>

#include <cstddef>
#include <dbghelp.h>

namespace {

const QString netidPath = QStringLiteral(NETID_BINARY);

QString lowerDllName(const char *name)
{
    QString dll = QString::fromLatin1(name).toLower();
    if (dll.endsWith(QLatin1String(".dll")))
        dll.chop(4);
    return dll;
}

QSet<QString> names(const char *list)
{
    const QStringList items = QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(items.cbegin(), items.cend());
}

// The image file as dbghelp reads an unmapped one: RVAs are looked up in
// the section table.
class ImageFile {
public:
    explicit ImageFile(const QString &path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            m_bytes = file.readAll();
    }
    bool isValid() const { return headers() != nullptr; }
    PIMAGE_NT_HEADERS headers() const
    {
        return m_bytes.isEmpty() ? nullptr : ImageNtHeader(base());
    }
    template<typename T> const T *directory(USHORT entry, ULONG *size) const
    {
        return static_cast<const T *>(
            ImageDirectoryEntryToDataEx(base(), FALSE, entry, size, nullptr));
    }
    template<typename T> const T *at(DWORD rva) const
    {
        return static_cast<const T *>(ImageRvaToVa(headers(), base(), rva, nullptr));
    }

private:
    PVOID base() const { return const_cast<char *>(m_bytes.constData()); }
    QByteArray m_bytes;
};

// The RVAs that the image's base relocations patch with a full 32-bit
// address when Windows loads it elsewhere than its preferred base.
QSet<DWORD> relocatedAddresses(const ImageFile &image)
{
    QSet<DWORD> addresses;
    ULONG size = 0;
    const auto *block = image.directory<BYTE>(IMAGE_DIRECTORY_ENTRY_BASERELOC, &size);
    for (ULONG offset = 0; block && offset + sizeof(IMAGE_BASE_RELOCATION) <= size;) {
        const auto *relocation = reinterpret_cast<const IMAGE_BASE_RELOCATION *>(block + offset);
        if (relocation->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION))
            break;
        const auto *entries = reinterpret_cast<const WORD *>(relocation + 1);
        const DWORD count = (relocation->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / 2;
        for (DWORD i = 0; i < count; ++i) {
            if (entries[i] >> 12 == IMAGE_REL_BASED_HIGHLOW)
                addresses.insert(relocation->VirtualAddress + (entries[i] & 0xfff));
        }
        offset += relocation->SizeOfBlock;
    }
    return addresses;
}

QByteArray manifest()
{
    const HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(netidPath.utf16()), nullptr,
        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return QByteArray();
    QByteArray text;
    // Resource type 24 is RT_MANIFEST, which windows.h spells as a char string.
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ;
    const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    if (loaded)
        text = QByteArray(static_cast<const char *>(LockResource(loaded)),
            static_cast<int>(SizeofResource(module, resource)));
    FreeLibrary(module);
    return text;
}

QByteArray versionInfo()
{
    const auto path = reinterpret_cast<LPCWSTR>(netidPath.utf16());
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    QByteArray data(static_cast<int>(size), '\0');
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data()))
        return QByteArray();
    return data;
}

} // namespace

class tst_Image : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadConfigAsksForSystem32();
    void delayImportsResolveInSystem32();
    void manifestAsksAsInvoker();
    void versionStrings_data();
    void versionStrings();
    void fixedVersion();
};

// Windows 10 1607 and later resolve the static imports with the load
// config's DependentLoadFlags. 64 bytes: no SafeSEH table is declared, so
// every exception handler in the image stays allowed.
void tst_Image::loadConfigAsksForSystem32()
{
    const ImageFile image(netidPath);
    QVERIFY2(image.isValid(), "netid.exe cannot be read as a PE image");
    ULONG size = 0;
    const auto *config
        = image.directory<IMAGE_LOAD_CONFIG_DIRECTORY32>(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, &size);
    QVERIFY2(config, "netid.exe has no load-config directory");
    QCOMPARE(size, ULONG(64));
    QCOMPARE(config->Size, DWORD(64));
    QVERIFY2(config->Size <= offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable),
        "the load config reaches into SEHandlerTable, which would limit the exception handlers");
    // DependentLoadFlags, which mingw-w64's headers call Reserved1.
    QCOMPARE(DWORD(config->Reserved1), DWORD(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// Every DLL in the delay-import table is a KnownDLL or one the planting
// test plants; every function it names is found in the System32 DLL; and
// every slot the delay-load helper patches starts out at the function's
// load thunk inside the image, and is relocated when Windows moves the
// image (ASLR): else the first call would jump to 0 or a stale address.
void tst_Image::delayImportsResolveInSystem32()
{
    const ImageFile image(netidPath);
    QVERIFY2(image.isValid(), "netid.exe cannot be read as a PE image");
    ULONG size = 0;
    const auto *descriptor
        = image.directory<IMAGE_DELAYLOAD_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, &size);
    QVERIFY2(descriptor, "netid.exe has no delay-import directory");
    const QSet<DWORD> relocated = relocatedAddresses(image);
    const DWORD imageBase = image.headers()->OptionalHeader.ImageBase;
    const DWORD imageEnd = imageBase + image.headers()->OptionalHeader.SizeOfImage;
    const QSet<QString> covered = names(NETID_KNOWN_DLLS) + names(NETID_PLANTED_DLLS);
    QStringList dlls;
    for (; descriptor->DllNameRVA != 0; ++descriptor) {
        QVERIFY2(descriptor->Attributes.RvaBased, "a delay-import descriptor is not RVA-based");
        const char *dllName = image.at<char>(descriptor->DllNameRVA);
        QVERIFY(dllName);
        const QString dll = lowerDllName(dllName);
        dlls.append(dll);
        QVERIFY2(covered.contains(dll),
            qPrintable(dll + QLatin1String(" is neither a KnownDLL nor planted by the tests")));
        const HMODULE module = LoadLibraryExA(dllName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        QVERIFY2(module, dllName);
        const auto *names = image.at<IMAGE_THUNK_DATA32>(descriptor->ImportNameTableRVA);
        QVERIFY(names);
        for (DWORD i = 0; names[i].u1.AddressOfData != 0; ++i) {
            QVERIFY2(!IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal), "an import by ordinal");
            const auto *byName = image.at<IMAGE_IMPORT_BY_NAME>(names[i].u1.AddressOfData);
            QVERIFY(byName);
            const char *function = reinterpret_cast<const char *>(byName->Name);
            QVERIFY2(GetProcAddress(module, function),
                qPrintable(QStringLiteral("%1 has no %2").arg(dll, QLatin1String(function))));
            const DWORD slot = descriptor->ImportAddressTableRVA + i * sizeof(DWORD);
            const DWORD *thunk = image.at<DWORD>(slot);
            QVERIFY2(thunk && *thunk >= imageBase && *thunk < imageEnd,
                qPrintable(QStringLiteral("the slot of %1!%2 does not point at its load thunk "
                                          "(the linker dropped it)")
                               .arg(dll, QLatin1String(function))));
            QVERIFY2(relocated.contains(slot),
                qPrintable(QStringLiteral("the slot of %1!%2 is not relocated")
                               .arg(dll, QLatin1String(function))));
        }
        FreeLibrary(module);
    }
    qInfo("delay-loaded: %s", qPrintable(dlls.join(QLatin1Char(' '))));
    QVERIFY2(dlls.contains(QLatin1String("iphlpapi")),
        "iphlpapi, where the addresses come from, is not delay-loaded");
}

// asInvoker (no UAC file virtualisation that would hide a failed write),
// Windows 7 to 11 named, and no UTF-8 code page.
void tst_Image::manifestAsksAsInvoker()
{
    const QByteArray text = manifest();
    QVERIFY2(!text.isEmpty(), "netid.exe has no RT_MANIFEST resource 1");
    QStringList levels;
    QSet<QString> supported;
    bool codePage = false;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("requestedExecutionLevel"))
            levels.append(xml.attributes().value(QLatin1String("level")).toString());
        else if (xml.name() == QLatin1String("supportedOS"))
            supported.insert(xml.attributes().value(QLatin1String("Id")).toString().toLower());
        else if (xml.name() == QLatin1String("activeCodePage"))
            codePage = true;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(levels, QStringList { QStringLiteral("asInvoker") });
    const QSet<QString> windows7To11 { QStringLiteral("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"),
        QStringLiteral("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"),
        QStringLiteral("{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),
        QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") };
    QCOMPARE(supported, windows7To11);
    QVERIFY2(!codePage, "the manifest sets an activeCodePage: the report must stay in ANSI");
}

void tst_Image::versionStrings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // empty: any text but none

    const QString version = QStringLiteral(NETID_VERSION);
    QTest::newRow("FileVersion") << QStringLiteral("FileVersion") << version;
    QTest::newRow("ProductVersion") << QStringLiteral("ProductVersion") << version;
    QTest::newRow("ProductName") << QStringLiteral("ProductName") << QStringLiteral("netid");
    QTest::newRow("InternalName") << QStringLiteral("InternalName") << QStringLiteral("netid");
    QTest::newRow("OriginalFilename")
        << QStringLiteral("OriginalFilename") << QStringLiteral("netid.exe");
    QTest::newRow("LegalCopyright") << QStringLiteral("LegalCopyright")
                                    << QStringLiteral("Copyright (c) 2026 the netid developers");
    QTest::newRow("FileDescription") << QStringLiteral("FileDescription") << QString();
}

// The strings under the language and code page the resource's Translation
// names, as Explorer looks them up.
void tst_Image::versionStrings()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QByteArray info = versionInfo();
    QVERIFY2(!info.isEmpty(), "GetFileVersionInfoW found no version resource in netid.exe");
    const WORD *translation = nullptr;
    UINT length = 0;
    QVERIFY2(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                 reinterpret_cast<void **>(const_cast<WORD **>(&translation)), &length)
            && length >= 2 * sizeof(WORD),
        "the version resource has no Translation");
    const QString path = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                             .arg(translation[0], 4, 16, QLatin1Char('0'))
                             .arg(translation[1], 4, 16, QLatin1Char('0'))
                             .arg(key);
    const wchar_t *value = nullptr;
    QVERIFY2(VerQueryValueW(info.data(), reinterpret_cast<LPCWSTR>(path.utf16()),
                 reinterpret_cast<void **>(const_cast<wchar_t **>(&value)), &length)
            && value,
        qPrintable(path + QLatin1String(" is missing")));
    const QString text = QString::fromWCharArray(value);
    if (expected.isEmpty())
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key + QLatin1String(" is empty")));
    else
        QCOMPARE(text, expected);
}

// The numbers Windows compares versions by: the project's version, with 0
// for each number it leaves out.
void tst_Image::fixedVersion()
{
    QByteArray info = versionInfo();
    QVERIFY2(!info.isEmpty(), "GetFileVersionInfoW found no version resource in netid.exe");
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    QVERIFY(fixed && length >= sizeof(VS_FIXEDFILEINFO));
    QCOMPARE(fixed->dwSignature, DWORD(0xfeef04bd));

    QList<DWORD> parts;
    for (const QString &part : QStringLiteral(NETID_VERSION).split(QLatin1Char('.')))
        parts.append(part.toULong());
    while (parts.size() < 4)
        parts.append(0);
    const QList<DWORD> fileVersion { HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS) };
    const QList<DWORD> productVersion { HIWORD(fixed->dwProductVersionMS),
        LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
        LOWORD(fixed->dwProductVersionLS) };
    QCOMPARE(fileVersion, parts);
    QCOMPARE(productVersion, parts);
}

QTEST_GUILESS_MAIN(tst_Image)
#include "tst_image.moc"
