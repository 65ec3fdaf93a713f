/*
 * Checks a reversible scrambling of text with a key. Encoding yields lowercase hex with a random
 * start, so the same text can encode differently each time, and decoding has to use the same key.
 * Hex that cannot be decoded gives an empty string, whereas characters beyond the supported range
 * throw on encoding. An empty key makes the routine use a default, which the settings file can
 * replace.
 */
#include "foundation/TextScrambler.h"

#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace quendix;

namespace {

TEST(TextScrambler, RoundTripsWithTheDocumentedForm)
{
    QString all;
    // Covers each code that can be encoded, the zero character included; 0xFF is refused in a
    // later test.
    for (char16_t c = 0; c <= 0xFE; ++c)
        all += QChar(c);
    const QString texts[] = {QStringLiteral("a"), QStringLiteral("secret pass"), all};
    const QRegularExpression form(QStringLiteral("^[0-9a-f]*$"));
    for (const QString &text : texts) {
        const QString encoded = ScrambleText(text, QStringLiteral("kolvat"), true);
        // Two digits for the start, then two per character: the 11 characters of the second text
        // give 24.
        EXPECT_EQ(encoded.size(), 2 + 2 * text.size());
        EXPECT_TRUE(form.match(encoded).hasMatch()) << encoded.toStdString();
        EXPECT_EQ(ScrambleText(encoded, QStringLiteral("kolvat"), false), text);
        EXPECT_NE(ScrambleText(encoded, QStringLiteral("other"), false), text);
    }
}

TEST(TextScrambler, TwoEncodingsDiffer)
{
    // The start is random: among several encodings at least two differ.
    const QString first = ScrambleText(QStringLiteral("password"), QStringLiteral("k"), true);
    bool differs = false;
    // A single repeat might match by chance, so up to eight are tried.
    for (int i = 0; i < 8 && !differs; ++i)
        differs = ScrambleText(QStringLiteral("password"), QStringLiteral("k"), true) != first;
    EXPECT_TRUE(differs);
}

TEST(TextScrambler, EmptyAndInvalidInput)
{
    EXPECT_EQ(ScrambleText(QString(), QStringLiteral("k"), true), QString());
    EXPECT_EQ(ScrambleText(QString(), QStringLiteral("k"), false), QString());
    // Odd lengths and digits outside hex.
    for (const char *bad : {"abc", "zz11", "a", "0g"})
        EXPECT_EQ(ScrambleText(QString::fromLatin1(bad), QStringLiteral("k"), false), QString()) << bad;
    EXPECT_THROW(ScrambleText(QStringLiteral("中文"), QStringLiteral("k"), true), Exception);
    EXPECT_THROW(ScrambleText(QString(QChar(0xFF)), QStringLiteral("k"), true), Exception);
}

TEST(TextScrambler, DefaultKeyComesFromTheSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetSettingsFilePath(dir.filePath(QStringLiteral("QUENDIX.INI")));
    const QString builtIn = ScrambleText(QStringLiteral("pw"), QString(), true);
    EXPECT_EQ(ScrambleText(builtIn, QString(), false), QStringLiteral("pw"));

    WriteRegValue(QStringLiteral("ScrambleKey"), 0, QStringLiteral("Site123"));
    const QString configured = ScrambleText(QStringLiteral("pw"), QString(), true);
    // Decoding with the key spelled out proves that the empty key was replaced by the configured
    // one.
    EXPECT_EQ(ScrambleText(configured, QStringLiteral("Site123"), false), QStringLiteral("pw"));
    // Puts back the default path, as no fixture does it here.
    SetSettingsFilePath(QString());
}

} // namespace
