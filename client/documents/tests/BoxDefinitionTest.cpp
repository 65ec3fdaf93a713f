/*
 * Drives the box definition window through its widgets: a box code gets goods lines, is saved, and
 * is later scanned in an ordinary document, where it expands into the goods it holds. Results are
 * read twice, from the window's line dataset and from the box tables through SQL. The fixture
 * empties those tables before each test, which is why fixed codes such as BOX1 can be reused.
 * Messages go to a scripted prompt service, so a test clears it before a step whose exact prompts
 * matter.
 */
#include "client/documents/BoxDefinition.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/shell/GoodsScanning.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using namespace quendix::test;
using Kind = ScriptedPromptService::Kind;

namespace {

class BoxDefinitionTest : public DocumentTest
{
protected:
    // The base set-up comes first, then both box tables are emptied. Without that, a box left by
    // an earlier run would turn BOX1 into a duplicate and add to the unfiltered string_agg below.
    void SetUp() override
    {
        DocumentTest::SetUp();
        sql(QStringLiteral("DELETE FROM PLLR_ITEM"));
        sql(QStringLiteral("DELETE FROM PLLR_ORDER"));
    }

    // Finds the new window by comparing the top-level widgets before and after Execute, because
    // the class hands no pointer back here. Returns null when no new document window appeared, so
    // callers assert on it.
    static DocumentWindow *openBoxes()
    {
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        TFRM_CBZClass().Execute({});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
                return d;
        return nullptr;
    }

    // Looks the unit column up by its caption, so the test does not depend on column order. A
    // result of -1 makes an invalid index, whose empty text then fails the comparison.
    static int unitColumn(QTableView *Grid)
    {
        for (int c = 0; c < Grid->model()->columnCount(); ++c)
            if (Grid->model()->headerData(c, Qt::Horizontal).toString() == u"计量单位")
                return c;
        return -1;
    }

    // Walks the dataset itself, so the current line is moved and the cursor ends past the last
    // record.
    static QString lines(DocumentWindow *w)
    {
        QStringList out;
        ClientDataSet &l = w->Lines();
        for (l.First(); !l.Eof(); l.Next())
            out << l.FieldByName(u"ID").AsString() + u':' + l.FieldByName(u"QUANTITY").AsDecimal().toString();
        return out.join(u' ');
    }
};

TEST_F(BoxDefinitionTest, ASavedBoxIsExpandedByScanningItsCode)
{
    DocumentWindow *box = openBoxes();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TFRM_CBZClass().GetDescription(), QStringLiteral("服装批量录入"));
    // isVisibleTo asks about the button's own state relative to the window, whether or not the
    // window is on screen.
    EXPECT_FALSE(box->findChild<QToolButton *>(QStringLiteral("ToolButton10"))->isVisibleTo(box));
    press(box, "ToolButton3");
    auto *code = box->findChild<QLineEdit *>(QStringLiteral("DJBH"));
    ASSERT_TRUE(code->isEnabled());

    // No code yet: the lines are refused.
    scan(box, QStringLiteral("A001"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("请输入箱码！"));
    EXPECT_EQ(box->Lines().RecordCount(), 0);

    code->setText(QStringLiteral("BOX1"));
    scan(box, QStringLiteral("A001\nB002"));
    // Once lines are entered the code is locked, so they cannot end up under another code.
    EXPECT_FALSE(code->isEnabled());
    // The unit shows the pieces it holds.
    auto *grid = box->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    EXPECT_EQ(grid->model()->index(1, unitColumn(grid)).data().toString(), QStringLiteral("条 1ｘ2"));
    ASSERT_TRUE(enter(box, 0, QStringLiteral("QUANTITY"), QStringLiteral("3")));
    press(box, "ToolButton7");
    ASSERT_FALSE(box->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // There is no WHERE clause, so a second order row would show up in the text; the match also
    // proves that exactly one box was written.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DJLX || ':' || DJBH || ':' || STATE, ',') AS V FROM PLLR_ORDER")),
              QStringLiteral("145:BOX1:0"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ITEMNO || ':' || ID || ':' || QUANTITY::int || ':' || UNITNAME,"
                                   " ',' ORDER BY ITEMNO) AS V FROM PLLR_ITEM WHERE DJBH='BOX1' AND DJLX=145")),
              QStringLiteral("1:A001:3:件,2:B002:1:条"));

    // The same code again is refused before any line is entered.
    press(box, "ToolButton3");
    // Differs from the saved BOX1 only in case and must still count as the same code.
    code->setText(QStringLiteral("box1"));
    m_prompts->clear();
    scan(box, QStringLiteral("A001"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("您输入的箱码已经存在！"));
    EXPECT_TRUE(code->text().isEmpty());
    EXPECT_EQ(box->Lines().RecordCount(), 0);
    m_prompts->answer(PromptAnswer::Yes);
    press(box, "ToolButton8");

    DocumentWindow *w = open();
    ASSERT_NE(w, nullptr);
    press(w, "ToolButton3");
    // The label's text is the scan mode: from here on a scan is looked up as a box code and not as
    // goods.
    w->findChild<QLabel *>(QStringLiteral("Edit2"))->setText(kScanModeBoxCode);
    scan(w, QStringLiteral("BOX1"));
    // The amounts are for the box's pieces: 3 x 88 and 1 x 12.5 x 2 units.
    EXPECT_EQ(w->Lines().Sum(u"AMOUNT").toString(), QStringLiteral("289"));
    // A second scan of the box adds to the existing lines instead of appending new ones: 3 + 3 = 6
    // and 1 + 1 = 2, and the amount doubles from 289 to 578.
    scan(w, QStringLiteral("BOX1"));
    EXPECT_EQ(lines(w), QStringLiteral("A001:6 B002:2")) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(w->Lines().Sum(u"AMOUNT").toString(), QStringLiteral("578"));
    m_prompts->clear();
    scan(w, QStringLiteral("BOX9"));
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("箱码不存在！")});
}

TEST_F(BoxDefinitionTest, TheLineMenuShowsTheGoodsPictureWithoutChangingIt)
{
    DocumentWindow *box = openBoxes();
    ASSERT_NE(box, nullptr);
    press(box, "ToolButton3");
    box->findChild<QLineEdit *>(QStringLiteral("DJBH"))->setText(QStringLiteral("BOX3"));
    scan(box, QStringLiteral("A001"));
    QAction *picture = nullptr;
    QStringList entries;
    for (QAction *a : box->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->actions()) {
        entries << a->text();
        if (a->text() == u"商品图片")
            picture = a;
    }
    const QStringList menu{QStringLiteral("商品详细资料"), QStringLiteral("商品库存分布情况"),
                           QStringLiteral("商品图片")};
    // Comparing whole lists pins the order of the entries as well as their number.
    EXPECT_EQ(entries, menu);
    ASSERT_NE(picture, nullptr);
    bool shown = false;
    // The step is registered before the trigger and has to close the window itself; shown is read
    // straight after trigger(), so everything happens inside that call.
    RunWhenShown(QStringLiteral("FROM_IMAGE"), [&](QWidget *d) {
        shown = true;
        for (QAction *a : d->findChildren<QAction *>())
            EXPECT_FALSE(a->isVisible()) << qPrintable(a->text());
        d->close();
    });
    picture->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(BoxDefinitionTest, AnExistingBoxKeepsItsCodeAndNumbersOnAfterItsLines)
{
    DocumentWindow *box = openBoxes();
    ASSERT_NE(box, nullptr);
    press(box, "ToolButton3");
    box->findChild<QLineEdit *>(QStringLiteral("DJBH"))->setText(QStringLiteral("BOX2"));
    m_prompts->clear();
    press(box, "ToolButton7");
    // A box without lines is refused on saving and stays in edit mode, so the scan that follows
    // still works on it.
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("没有商品明细，不能保存！"));
    scan(box, QStringLiteral("A001"));
    press(box, "ToolButton7");
    ASSERT_FALSE(box->Editing()) << qPrintable(m_prompts->askedTexts().join(u'\n'));

    press(box, "ToolButton4");
    ASSERT_TRUE(box->Editing());
    EXPECT_FALSE(box->findChild<QLineEdit *>(QStringLiteral("DJBH"))->isEnabled());
    scan(box, QStringLiteral("B002"));
    // F6 sets the current line's quantity.
    auto *grid = box->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    m_prompts->answerText(QStringLiteral("x"));
    QTest::keyClick(grid, Qt::Key_F6);
    QTRY_COMPARE(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您输入的数值不正确"));
    m_prompts->answerText(QStringLiteral("5"));
    QTest::keyClick(grid, Qt::Key_F6);
    // Only B002, the line scanned last and therefore current, takes the 5. The refused "x" has
    // changed nothing, and A001 keeps its 1.
    QTRY_COMPARE(lines(box), QStringLiteral("A001:1 B002:5"));
    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!box->Editing());
    // The line added on reopening continues the numbering with 2, while the saved line keeps
    // number 1.
    EXPECT_EQ(
        value(QStringLiteral("SELECT string_agg(ITEMNO || ':' || ID || ':' || QUANTITY::int, ',' ORDER BY ITEMNO) AS V"
                             " FROM PLLR_ITEM WHERE DJBH='BOX2'")),
        QStringLiteral("1:A001:1,2:B002:5"));
}

} // namespace
