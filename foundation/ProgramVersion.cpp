/*
 * Embeds the program's version text in its binary behind a fixed prefix, and reads such a text
 * back from program files. ReadFileVersionInfo scans the bytes of a file with findVersion, which
 * accepts only what parseVersion can split, and then fills the version record from the one text it
 * found. GetVersion takes the same marker from the running program's own memory, so both routes
 * rest on the layout of prefix, version and closing zero byte.
 */
#include "foundation/ProgramVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>


#ifndef QUENDIX_VERSION_TEXT
#error "the build sets QUENDIX_VERSION_TEXT for every target"
#endif

namespace quendix {

namespace {

constexpr char kMarkerPrefix[] = "QUENDIX_FILE_VERSION=";
// Without the terminating zero, which does not follow the prefix inside kVersionMarker.
constexpr qsizetype kMarkerPrefixSize = sizeof(kMarkerPrefix) - 1;

// Linked into every program that asks for its version, so another program can
// read it from the file. "used" keeps it even where nothing reads it at run time.
[[gnu::used]] const char kVersionMarker[] = "QUENDIX_FILE_VERSION=" QUENDIX_VERSION_TEXT;

// "1.2.3.4": one to four numbers of 0 to 65535.
bool parseVersion(const QString &text, std::array<uint32_t, 4> &parts)
{
    // Absent trailing numbers stay 0, so "1.2" gives 1, 2, 0, 0. An empty text splits into one
    // empty item and is refused in the loop.
    const QStringList items = text.split(u'.');
    if (items.isEmpty() || items.size() > 4)
        return false;
    parts = {};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString &item = items.at(i);
        // Five digits cannot overflow toUInt; the limit of 0xFFFF then lets each number fill half
        // of a 32-bit version word.
        if (item.isEmpty() || item.size() > 5)
            return false;
        for (QChar c : item) {
            if (c < u'0' || c > u'9')
                return false;
        }
        const uint32_t value = item.toUInt();
        if (value > 0xFFFF)
            return false;
        parts[static_cast<size_t>(i)] = value;
    }
    return true;
}

// The first well-formed version after a marker in the file's bytes.
QString findVersion(QByteArrayView bytes)
{
    const QByteArrayView prefix(kMarkerPrefix, kMarkerPrefixSize);
    qsizetype at = bytes.indexOf(prefix);
    while (at >= 0) {
        const qsizetype begin = at + prefix.size();
        qsizetype end = begin;
        // The longest valid version, four numbers of five digits with three points, has 23
        // characters, so 24 bounds the scan without cutting one off.
        while (end < bytes.size() && end - begin < 24
               && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.'))
            ++end;
        // The closing zero byte shows that the text is complete. A bare prefix, as in
        // kMarkerPrefix, has no digits behind it, so the search goes on from there.
        if (end < bytes.size() && bytes[end] == '\0' && end > begin) {
            const QString text = QString::fromLatin1(bytes.sliced(begin, end - begin));
            std::array<uint32_t, 4> parts;
            if (parseVersion(text, parts))
                return text;
        }
        at = bytes.indexOf(prefix, begin);
    }
    return QString();
}

} // namespace

bool ReadFileVersionInfo(const QString &FileName, TFileVersionInfomation &Info, const QString &ExtraKey)
{
    // Cleared first, so that after a failure the caller finds no values of an earlier call.
    Info = TFileVersionInfomation();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size <= 0)
        return false;
    const uchar *mapped = file.map(0, size);
    QString version;
    if (mapped) {
        version = findVersion(QByteArrayView(reinterpret_cast<const char *>(mapped), size));
        // The version text is a copy, so the mapping can go before it is used.
        file.unmap(const_cast<uchar *>(mapped));
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        version = findVersion(bytes);
    }
    std::array<uint32_t, 4> parts;
    if (version.isEmpty() || !parseVersion(version, parts))
        return false;

    Info.FileVersion = version;
    Info.ProductVersion = version;
    Info.OriginalFilename = QFileInfo(FileName).fileName();
    Info.FixedFileInfo[0] = 0xFEEF04BD; // signature of the fixed block
    Info.FixedFileInfo[1] = 0x00010000;
    Info.FixedFileInfo[2] = parts[0] << 16 | parts[1];
    Info.FixedFileInfo[3] = parts[2] << 16 | parts[3];
    Info.FixedFileInfo[4] = Info.FixedFileInfo[2];
    Info.FixedFileInfo[5] = Info.FixedFileInfo[3];

    const std::array<std::pair<const char *, const QString *>, 10> named = {{
        {"CompanyName", &Info.CompanyName},
        {"FileDescription", &Info.FileDescription},
        {"FileVersion", &Info.FileVersion},
        {"InternalName", &Info.InternalName},
        {"LegalCopyright", &Info.LegalCopyright},
        {"LegalTrademarks", &Info.LegalTrademarks},
        {"OriginalFilename", &Info.OriginalFilename},
        {"ProductName", &Info.ProductName},
        {"ProductVersion", &Info.ProductVersion},
        {"Comments", &Info.Comments},
    }};
    // Runs after the fields are filled, since Extra copies their current value. An unknown key
    // leaves Extra empty and is no failure.
    for (const auto &[name, value] : named) {
        if (!ExtraKey.isEmpty() && ExtraKey.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
            Info.Extra = *value;
    }
    return true;
}

int GetVersion()
{
    // Read through a volatile pointer so the marker is the source of the number
    // and cannot be folded away.
    const char *volatile marker = kVersionMarker;
    const QString text = QString::fromLatin1(marker + kMarkerPrefixSize);
    QString digits = text;
    digits.remove(u'.');
    bool ok = false;
    // Fails when the joined digits exceed an int, as with four numbers of five digits; the result
    // is then 0. Joining also drops the boundaries: 1.23 and 12.3 both give 123.
    const int value = digits.toInt(&ok);
    return ok ? value : 0;
}

} // namespace quendix
