/*
 * Checks that CutAnsi cuts text to a byte limit without leaving half a character, and that the
 * result decodes back to a prefix of the text.
 */
#include "foundation/AnsiText.h"

#include <gtest/gtest.h>

using namespace quendix;

TEST(AnsiText, CutNeverSplitsACharacter)
{
    const QString chinese = QString(100, QChar(0x4E2D)); // 3 bytes each in UTF-8
    struct Case {
        QString text;
        qsizetype max;
        qsizetype expectBytes;
    };
    // 254 bytes hold 84 whole characters of 3 bytes, so 252; after "ab", 255 leaves room for 84
    // more, so 2 + 252 = 254.
    const Case cases[] = {
        {chinese, 255, 255},
        {chinese, 254, 252},
        {chinese, 2, 0},
        {QString(300, u'a'), 255, 255},
        {QStringLiteral("ab") + chinese, 255, 254},
        {QString(), 255, 0},
        {QString::fromUcs4(U"\U0001F600\U0001F600"), 7, 4},
    };
    for (const Case &c : cases) {
        const QByteArray cut = CutAnsi(c.text, c.max);
        EXPECT_EQ(cut.size(), c.expectBytes);
        EXPECT_TRUE(c.text.startsWith(FromAnsi(cut)));
        EXPECT_FALSE(FromAnsi(cut).contains(QChar::ReplacementCharacter));
    }
}
