/*
 * Checks the program's own version number and the reading of version text out of a file's bytes. A
 * version is stored as a marker, the dotted number and a closing zero byte. The good cases are the
 * binary that holds the foundation code and a small written file; the failing ones are files in a
 * temporary folder.
 */
#include "foundation/ProgramVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

using namespace quendix;

namespace {

// Built at run time: a literal marker would be one more version in this program.
QByteArray marker(const QByteArray &version)
{
    // Joined with + because the compiler would merge adjacent literals into the whole marker.
    return QByteArray("QUENDIX_FILE") + "_VERSION=" + version + '\0';
}

// The file holding the foundation's code: the program itself, or the shared
// library in a build with shared libraries.
QString fileWithTheMarker()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&GetVersion), &info) == 0 || info.dli_fname == nullptr)
        return QString();
    const QString name = QFile::decodeName(info.dli_fname);
    // The program itself may be named as it was started.
    return QFile::exists(name) ? name : QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

TEST(ProgramVersion, GetVersionDropsTheDots)
{
    QString expected = QStringLiteral(QUENDIX_VERSION_TEXT);
    expected.remove(u'.');
    EXPECT_EQ(GetVersion(), expected.toInt());
}

TEST(ProgramVersion, ReadsTheVersionOfAProgramFile)
{
    TFileVersionInfomation info;
    ASSERT_TRUE(ReadFileVersionInfo(fileWithTheMarker(), info, QStringLiteral("productversion")));
    EXPECT_EQ(info.FileVersion, QStringLiteral(QUENDIX_VERSION_TEXT));
    EXPECT_EQ(info.Extra, QStringLiteral(QUENDIX_VERSION_TEXT));
    EXPECT_EQ(info.FixedFileInfo[0], 0xFEEF04BDu);
}

TEST(ProgramVersion, FilesWithoutAVersion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct { const char *name; QByteArray bytes; } cases[] = {
        {"empty", QByteArray()},
        {"plain", QByteArray("just text")},
        {"bare-marker", marker(QByteArray()) + 'x'},
        {"bad-number", marker("99999.1")},
        {"five-parts", marker("1.2.3.4.5")},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        TFileVersionInfomation info;
        // Preset so that the check below proves a failed read clears the field instead of leaving
        // it alone.
        info.FileVersion = QStringLiteral("stale");
        EXPECT_FALSE(ReadFileVersionInfo(path, info)) << c.name;
        EXPECT_TRUE(info.FileVersion.isEmpty()) << c.name;
    }
    TFileVersionInfomation info;
    EXPECT_FALSE(ReadFileVersionInfo(dir.filePath(QStringLiteral("missing")), info));

    const QString path = dir.filePath(QStringLiteral("good"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first marker has an empty version, so the reader must go on to the second one.
    f.write("xx" + marker(QByteArray()) + marker("9.0.2.3"));
    f.close();
    ASSERT_TRUE(ReadFileVersionInfo(path, info));
    EXPECT_EQ(info.FileVersion, QStringLiteral("9.0.2.3"));
    // Each word packs two 16-bit parts: 9 and 0 give 0x00090000, 2 and 3 give 0x00020003.
    EXPECT_EQ(info.FixedFileInfo[2], 0x00090000u);
    EXPECT_EQ(info.FixedFileInfo[3], 0x00020003u);
}

} // namespace
