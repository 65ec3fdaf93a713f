/*
 * Takes plug-in files apart and puts them together again, expecting the same bytes back and a
 * refusal of damaged input. The tests rely on a 130-byte header, with the signature in bytes 0 to
 * 20 and the name in bytes 29 to 129. Whatever follows the header is the script.
 */
#include "client/reports/PluginFile.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

QByteArray fixture()
{
    QFile f(QStringLiteral(QUENDIX_TEST_DATA "/attached.wg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

TEST(PluginFile, ReadAndWrittenBackByteForByte)
{
    const QByteArray data = fixture();
    ASSERT_EQ(data.size(), 130 + 23);
    const std::optional<PluginFile> p = ReadPluginFile(data);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, 285);
    EXPECT_EQ(p->type, 1);
    EXPECT_EQ(p->description, QStringLiteral("尺码核对：颜色与尺码"));
    EXPECT_EQ(p->script, data.mid(130)); // the bytes after the script's NUL too
    EXPECT_EQ(WritePluginFile(*p), data);
}

TEST(PluginFile, LongNameIsCutToWholeCharacters)
{
    PluginFile p;
    p.id = 3000;
    // Of these 61 characters 50 come back: at two bytes each they fill 100 of the name's 101
    // bytes, and the last is its NUL.
    p.description = QString(60, QChar(0x5916)) + QStringLiteral("x");
    const std::optional<PluginFile> back = ReadPluginFile(WritePluginFile(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->description, QString(50, QChar(0x5916)));
    EXPECT_TRUE(back->script.isEmpty());
}

TEST(PluginFile, DamagedFilesAreRefused)
{
    const QByteArray good = fixture();
    ASSERT_FALSE(good.isEmpty());
    QByteArray wrongSignature = good;
    wrongSignature[0] = 'q';
    QByteArray signatureWithoutNul = good;
    signatureWithoutNul.replace(0, 21, QByteArray(21, 'A'));
    QByteArray nameWithoutNul = good;
    // 29 + 101 = 130, so the name is filled right up to the script.
    nameWithoutNul.replace(29, 101, QByteArray(101, 'A'));
    for (const QByteArray &bad : {good.left(129), wrongSignature, signatureWithoutNul, nameWithoutNul, QByteArray()})
        EXPECT_FALSE(ReadPluginFile(bad));
    EXPECT_TRUE(ReadPluginFile(good.left(130))); // a header alone is a plug-in without a script
}

} // namespace
