/*
 * Checks the conversion of Chinese text to pinyin initials, the single-character lookup behind it,
 * and the window that asks for codes and keeps them in a list file. The conversion is tested with
 * a table of inputs and results. The window test runs one window, closes it and opens a second on
 * the same file to see what was stored.
 */
#include "client/shell/PinyinInitials.h"
#include "client/shell/TfrmHZ2PY.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

struct PinyinCase {
    const char *text;
    const char *initials;
};

// Adds nothing of its own; it only ties the parameter type to the suite, so a new case is one more
// entry in the list below.
class PinyinInitialsTest : public ::testing::TestWithParam<PinyinCase>
{ };

TEST_P(PinyinInitialsTest, GivesTheInitials)
{
    const PinyinCase &c = GetParam();
    EXPECT_EQ(ChineseToPinyinInitials(QString::fromUtf8(c.text)), QString::fromUtf8(c.initials)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PinyinInitialsTest,
    ::testing::Values(
        // GB2312 level 1, found by the syllable boundaries
        PinyinCase{"男装", "NZ"}, PinyinCase{"啊", "A"}, PinyinCase{"座", "Z"}, PinyinCase{"峰", "F"},
        // level 2 and characters outside GB2312, from the per-character table
        PinyinCase{"琪璐鑫婷琛", "QLXTC"}, PinyinCase{"犇裝", "BZ"}, PinyinCase{"㐀", "Q"}, PinyinCase{"𠀀", "H"},
        // ASCII passes unchanged, also at the end
        PinyinCase{"A男装1", "ANZ1"}, PinyinCase{"男装T", "NZT"}, PinyinCase{"t恤 2024-b", "tX 2024-b"},
        // full-width signs and other characters without a reading give nothing
        PinyinCase{"（男）", "N"}, PinyinCase{"é", ""}, PinyinCase{"", ""}));

TEST(QueryPinyinTest, AnswersEmptyOutsideTheTable)
{
    // One character with a reading, then three code points without: the ideographic space, the
    // last code point of Unicode, and zero. Each of these must give an empty string and not fail.
    EXPECT_EQ(QueryPinyin(U'\u4E00'), QStringLiteral("Y"));
    EXPECT_TRUE(QueryPinyin(U'\u3000').isEmpty());
    EXPECT_TRUE(QueryPinyin(0x10FFFF).isEmpty());
    EXPECT_TRUE(QueryPinyin(0).isEmpty());
}

TEST(TfrmHZ2PYTest, KeepsTheCodesEnteredInItsListFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hz2py.dat"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A line of the file is the character followed directly by its code. The inner scope
        // closes the file before the window opens it.
        file.write(QStringLiteral("犇BEN\n").toUtf8());
    }
    {
        TfrmHZ2PY window(path);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("输入汉字编码"));
        EXPECT_EQ(window.Known(QStringLiteral("犇")), QStringLiteral("BEN"));
        EXPECT_FALSE(window.Known(QStringLiteral("𠀀")).has_value());

        // Starts as true so that the check below fails if the timer's step never runs.
        bool okWasEnabled = true;
        // Ask blocks until the window is answered, so the answer is queued first and runs in its
        // event loop. The button state is read before a code is typed, when OK must still be
        // disabled.
        QTimer::singleShot(0, &window, [&] {
            auto *ok = window.findChild<QPushButton *>(QStringLiteral("btnOk"));
            okWasEnabled = ok->isEnabled();
            window.findChild<QLineEdit *>(QStringLiteral("edCode"))->setText(QStringLiteral("hq"));
            ok->click();
        });
        // Ask returns only the first letter of the code, h, while the whole hq is what gets
        // stored, as the second window shows.
        EXPECT_EQ(window.Ask(QStringLiteral("𠀀")), QStringLiteral("h"));
        EXPECT_FALSE(okWasEnabled);

        QTimer::singleShot(0, &window, [&] { window.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click(); });
        EXPECT_FALSE(window.Ask(QStringLiteral("㐀")).has_value());
    }
    // The first window is gone by now, so what this one knows comes from the file. The older entry
    // must survive the saving, and the cancelled character must not appear.
    TfrmHZ2PY again(path);
    EXPECT_EQ(again.Known(QStringLiteral("𠀀")), QStringLiteral("hq"));
    EXPECT_EQ(again.Known(QStringLiteral("犇")), QStringLiteral("BEN"));
    EXPECT_FALSE(again.Known(QStringLiteral("㐀")).has_value());
}

} // namespace
