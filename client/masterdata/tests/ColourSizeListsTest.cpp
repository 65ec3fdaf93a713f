/*
 * Works the window for the barcode formula, colours, sizes and size layers page by page, and
 * compares the stored rows, settings and messages with the expected ones. open() builds the window
 * and selects a page, the small helpers reach its controls by object name, and add() runs a whole
 * round of add, type and save. Colours and sizes share the table VQ_SET, told apart by TYPE 1 and
 * 2, while layers are kept in CM_C_ORDER and their sizes in CM_C_ITEM. A refused save leaves the
 * row in edit, so a test corrects or cancels it before it goes on.
 */
#include "client/masterdata/AttributeListPage.h"
#include "client/masterdata/BarcodeFormula.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/SizeLayersPage.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SET.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

class ColourSizeLists : public MasterDataTest
{
protected:
    // Page is 0 for the barcode formula, 1 for colours, 2 for sizes and 3 for layers. A failed
    // ASSERT here returns from open() alone: the test body goes on, with a window that was not
    // shown.
    void open(int Page)
    {
        m_window = std::make_unique<TFRM_VQ_CM_PRINT_SET>(TFRM_VQ_CM_PRINT_SETClass::Instance());
        ASSERT_TRUE(m_window->Prepare(Page));
        m_window->show();
    }
    QWidget *page(const char *Name) const { return m_window->findChild<QWidget *>(QString::fromLatin1(Name)); }
    // Searches below Page and not the whole window, because the pages use the same button names,
    // such as btAdd and btSave.
    static QToolButton *tool(QWidget *Page, const char *Name)
    {
        return Page->findChild<QToolButton *>(QString::fromLatin1(Name));
    }
    static void type(QWidget *Page, const char *Field, const QString &Text)
    {
        auto *edit = Page->findChild<QLineEdit *>(QString::fromLatin1(Field));
        // As typed: the text is new and not yet confirmed (QTest types ASCII only).
        edit->setText(Text);
        // setText() clears the modified flag, so it has to be set afterwards; the other way round
        // the text would look untouched.
        edit->setModified(true);
    }
    // Adds a row with code Code through the page's toolbar.
    void add(QWidget *Page, const QString &Code, const QString &ShortCode = QString())
    {
        // The new row must be in edit before its fields are filled. Without a ShortCode the IDNO
        // field is left as the new row has it.
        tool(Page, "btAdd")->click();
        type(Page, "ID", Code);
        if (!ShortCode.isEmpty())
            type(Page, "IDNO", ShortCode);
        tool(Page, "btSave")->click();
    }
    // The codes of the sizes by place, with equal places sorted by code, so that the result is the
    // same on each run.
    QString sizesInOrder() const
    {
        return value(
            QStringLiteral("SELECT string_agg(ID::text, ',' ORDER BY DataIndex, ID) AS V FROM VQ_SET WHERE TYPE=2"));
    }

    std::unique_ptr<TFRM_VQ_CM_PRINT_SET> m_window;
};

} // namespace

// Opened from the menu it is a dialog with its frame in the middle of the
// screen, left by its 退出 button; not while a row is being edited.
TEST_F(ColourSizeLists, OpensAsAFramedDialogInTheMiddleAndIsLeftByItsExitButton)
{
    // No window is active when the dialog opens, whatever an earlier test left behind.
    QApplication::setActiveWindow(nullptr);
    bool framed = false;
    QPoint centre;
    QString refusal;
    // Set up before Execute(), because the window is driven while that call is still running. The
    // lambda fills the locals by reference, and they are compared once Execute() has returned.
    whenShown(QStringLiteral("TFRM_VQ_CM_PRINT_SET"), [&](QWidget *w) {
        framed = w->windowType() == Qt::Dialog;
        centre = w->frameGeometry().center();
        auto *exit = w->findChild<QPushButton *>(QStringLiteral("btExit"));
        ASSERT_NE(exit, nullptr);
        QWidget *colours = w->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->widget(1);
        w->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        // The new row puts the page in edit, so the first click on the exit button only warns and
        // the window stays visible. After the cancel nothing is being edited and the second click
        // closes it.
        tool(colours, "btAdd")->click();
        exit->click();
        refusal = m_prompts->lastText(ScriptedPromptService::Kind::Warning);
        EXPECT_TRUE(w->isVisible());
        tool(colours, "btCancel")->click();
        exit->click();
    });
    // The answer is the module check's; the window is what is looked at.
    static_cast<void>(TFRM_VQ_CM_PRINT_SETClass::Instance().Execute({}));
    EXPECT_TRUE(framed);
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The two offsets are added up, so a centre that is 2 pixels off both across and down still
    // passes, while 3 and 2 fail.
    EXPECT_LE((centre - screen).manhattanLength(), 4) << centre.x() << ',' << centre.y();
    EXPECT_EQ(refusal, QStringLiteral("请保存后退出!"));
}

TEST_F(ColourSizeLists, ColoursAreCheckedBeforeTheyAreSaved)
{
    open(1);
    QWidget *colours = page("ColourPage");
    add(colours, QStringLiteral("红"), QStringLiteral("01"));
    // IS_USED is 1 although the test ticked nothing: a new colour starts as used.
    EXPECT_EQ(value(QStringLiteral("SELECT IDNO || ':' || IS_USED AS V FROM VQ_SET WHERE TYPE=1 AND ID='红'")),
              QStringLiteral("01:1"));

    struct Case {
        const char *code;
        const char *refusal;
    };
    // The last case repeats the 红 saved above; the other two are refused for the code itself.
    const Case cases[] = {
        {"红/蓝", "对不起，服装编号内不能存在“/”"},
        {"", "颜色不能为空！"},
        {"红", "颜色不能重复"},
    };
    for (const Case &c : cases) {
        m_prompts->clear();
        tool(colours, "btAdd")->click();
        type(colours, "ID", QString::fromUtf8(c.code));
        tool(colours, "btSave")->click();
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(c.refusal)) << c.code;
        // The refused row is still in edit, and the cancel below drops it so that the next case
        // can start with a new one.
        EXPECT_TRUE(m_window->Colours()->Panel()->IsEditing());
        tool(colours, "btCancel")->click();
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM VQ_SET")), QStringLiteral("1"));
}

TEST_F(ColourSizeLists, AColourAStyleUsesCannotBeRenamedOrDeleted)
{
    sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IS_USED) VALUES ('红', 1, 1), ('蓝', 1, 1)"));
    // This row makes 红 a colour that style K001 uses, which blocks both the rename and the delete;
    // 蓝 has no such row.
    sql(QStringLiteral("INSERT INTO KS_YS (ID, YS_ID) VALUES ('K001', '红')"));
    open(1);
    QWidget *colours = page("ColourPage");
    ClientDataSet &ds = m_window->Colours()->Panel()->DataSet();

    // The toolbar acts on the data set's current record, so the colour is located before its
    // buttons are clicked.
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(QStringLiteral("红"))));
    tool(colours, "btEdit")->click();
    type(colours, "ID", QStringLiteral("大红"));
    tool(colours, "btSave")->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("这个颜色已经在款式设置中选择，不能编辑!"));
    tool(colours, "btCancel")->click();
    tool(colours, "btDelete")->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("这个颜色已经在款式设置中选择，不能删除!"));

    // One nobody uses is renamed, and deleted after the question.
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(QStringLiteral("蓝"))));
    tool(colours, "btEdit")->click();
    type(colours, "ID", QStringLiteral("深蓝"));
    tool(colours, "btSave")->click();
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ID::text, ',' ORDER BY ID) AS V FROM VQ_SET")),
              QStringLiteral("深蓝,红"));
    // The answers are used up in order: the first delete gets No and leaves the row, the second
    // gets Yes and removes it.
    m_prompts->answer(PromptAnswer::No).answer(PromptAnswer::Yes);
    tool(colours, "btDelete")->click();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM VQ_SET WHERE ID='深蓝'")), QStringLiteral("1"));
    tool(colours, "btDelete")->click();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM VQ_SET WHERE ID='深蓝'")), QStringLiteral("0"));
    // Counts the question once for each click on delete, the declined one included.
    EXPECT_EQ(m_prompts->askedTexts().filter(QStringLiteral("是否删除颜色？")).size(), 2);
}

TEST_F(ColourSizeLists, ColoursAndSizesAreTypedAndTickedInTheirGrids)
{
    sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IS_USED) VALUES ('红', 1, 1), ('S', 2, 1)"));
    open(1);
    QWidget *colours = page("ColourPage");
    QTableView *grid = m_window->Colours()->Panel()->Grid();
    const QHeaderView *header = grid->horizontalHeader();
    // logicalIndex() turns a position on the screen into a model column, so this checks the order
    // the user sees, even where the model's own order differs.
    EXPECT_EQ(header->logicalIndex(0), columnTitled(grid, QStringLiteral("颜色")));
    EXPECT_EQ(header->logicalIndex(1), columnTitled(grid, QStringLiteral("颜色代码")));
    EXPECT_EQ(header->logicalIndex(2), columnTitled(grid, QStringLiteral("是否使用")));
    EXPECT_EQ(grid->columnWidth(columnTitled(grid, QStringLiteral("是否使用"))), 80);

    const auto used = [] { return value(QStringLiteral("SELECT IS_USED AS V FROM VQ_SET WHERE ID='红'")); };
    auto *check = colours->findChild<QCheckBox *>(QStringLiteral("IS_USED"));
    // The colour starts as used, so the first click on the cell stores 0 and the second 1. No
    // click on btEdit is needed, as the click itself puts the row in edit.
    for (const char *expected : {"0", "1"}) {
        clickCell(grid, 0, QStringLiteral("是否使用"));
        EXPECT_TRUE(m_window->Colours()->Panel()->IsEditing());
        tool(colours, "btSave")->click();
        EXPECT_EQ(used(), QString::fromLatin1(expected));
        // The check box beside the grid has to follow the value changed in the cell.
        EXPECT_EQ(check->isChecked(), used() == u'1');
    }

    // A new colour typed into the grid; a refused one stays in edit.
    tool(colours, "btAdd")->click();
    // RecNo counts from 1 and grid rows from 0, so record 2 is row 1. It is read after btAdd,
    // while the new row is the current one.
    const int row = m_window->Colours()->Panel()->DataSet().RecNo() - 1;
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("颜色"), QStringLiteral("红")));
    tool(colours, "btSave")->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("颜色不能重复"));
    EXPECT_TRUE(m_window->Colours()->Panel()->IsEditing());
    // The same row is still in edit after the refusal, so the new text replaces 红 without another
    // btAdd.
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("颜色"), QStringLiteral("黑")));
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("颜色代码"), QStringLiteral("09")));
    tool(colours, "btSave")->click();
    EXPECT_EQ(value(QStringLiteral("SELECT IDNO || ',' || IS_USED AS V FROM VQ_SET WHERE TYPE=1 AND ID='黑'")),
              QStringLiteral("09,1"));

    // The sizes' grid is typed in the same way.
    m_window->Prepare(2);
    QTableView *sizes = m_window->Sizes()->Panel()->Grid();
    // Typing alone starts the edit of the existing size S; btSave then stores it.
    ASSERT_TRUE(typeIntoCell(sizes, 0, QStringLiteral("尺码代码"), QStringLiteral("05")));
    tool(page("SizePage"), "btSave")->click();
    EXPECT_EQ(value(QStringLiteral("SELECT IDNO AS V FROM VQ_SET WHERE TYPE=2 AND ID='S'")), QStringLiteral("05"));
}

TEST_F(ColourSizeLists, SizesAreNumberedAndMovedUpAndDown)
{
    open(2);
    QWidget *sizes = page("SizePage");
    // The first size of an empty list gets place 1, the next ones follow.
    for (const char *s : {"S", "M", "L"})
        add(sizes, QString::fromLatin1(s));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DataIndex::text, ',' ORDER BY DataIndex) AS V FROM VQ_SET")),
              QStringLiteral("1,2,3"));
    ClientDataSet &ds = m_window->Sizes()->Panel()->DataSet();
    auto *up = sizes->findChild<QPushButton *>(QStringLiteral("btUp"));
    auto *down = sizes->findChild<QPushButton *>(QStringLiteral("btDown"));

    // Record 3 is L. Moving it up exchanges it with M, which turns S,M,L into S,L,M.
    ds.SetRecNo(3);
    up->click();
    EXPECT_EQ(sizesInOrder(), QStringLiteral("S,L,M"));
    EXPECT_EQ(ds.FieldByName(u"ID").AsString(), QStringLiteral("L")) << "the moved size stays current";
    // Works without selecting L again, because the data set stayed on the moved size.
    down->click();
    EXPECT_EQ(sizesInOrder(), QStringLiteral("S,M,L"));

    // The ends do not move.
    ds.SetRecNo(1);
    up->click();
    ds.SetRecNo(3);
    down->click();
    EXPECT_EQ(sizesInOrder(), QStringLiteral("S,M,L"));

    // Equal places are numbered from 0 first, then exchanged.
    sql(QStringLiteral("UPDATE VQ_SET SET DataIndex=5 WHERE TYPE=2"));
    // The places were changed in the database behind the window's back, so the page must read them
    // again before it can sort by them.
    m_window->Sizes()->Load();
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(QStringLiteral("M"))));
    ASSERT_EQ(ds.RecNo(), 2); // L, M, S by code
    up->click();
    // With equal places the order is by code, which gives L=0, M=1 and S=2; moving M up then
    // exchanges it with L. Exchanging 5 with 5 would have moved nothing.
    EXPECT_EQ(
        value(QStringLiteral("SELECT string_agg(ID || '=' || DataIndex, ',' ORDER BY DataIndex) AS V FROM VQ_SET")),
        QStringLiteral("M=0,L=1,S=2"));
}

TEST_F(ColourSizeLists, SizeLayersAreNamedAndKeepTheirSizesInOrder)
{
    sql(QStringLiteral(
        "INSERT INTO VQ_SET (ID, TYPE, IS_USED, DataIndex) VALUES ('S', 2, 1, 1), ('M', 2, 1, 2), ('L', 2, 1, 3)"));
    // The name takes the lowest free number: 0 when there is no layer, and 1 when 0 and 2 are
    // taken, so a gap is filled before the count goes on.
    EXPECT_EQ(SizeLayersPage::NextLayerName({}), QStringLiteral("第0层"));
    EXPECT_EQ(SizeLayersPage::NextLayerName({QStringLiteral("第0层"), QStringLiteral("第2层")}),
              QStringLiteral("第1层"));
    open(3);
    SizeLayersPage *layers = m_window->Layers();
    ASSERT_TRUE(layers->AddLayer());
    EXPECT_EQ(value(QStringLiteral("SELECT C_NAME AS V FROM CM_C_ORDER")), QStringLiteral("第0层"));
    // The sizes take their places from the order of this list, starting at 1, and not from their
    // DataIndex in VQ_SET.
    ASSERT_TRUE(layers->AddSizes({QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("M")}));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CM_ID || CM_INDEX, ',' ORDER BY CM_INDEX) AS V FROM CM_C_ITEM")),
              QStringLiteral("S1,L2,M3"));
    // List rows count from 0, so row 2 is M, the last of the three.
    layers->SizeList()->setCurrentRow(2);
    ASSERT_TRUE(layers->MoveSize(-1));
    // M changes places with L, and the move numbers the whole layer again from 0, so S drops from
    // 1 to 0 too. CM_INDEX therefore gives an order and no fixed first number.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CM_ID || CM_INDEX, ',' ORDER BY CM_INDEX) AS V FROM CM_C_ITEM")),
              QStringLiteral("S0,M1,L2"));

    // A layer with sizes keeps its name; deleting it takes its sizes along.
    QWidget *page = m_window->findChild<QWidget *>(QStringLiteral("LayerPage"));
    page->findChild<QToolButton *>(QStringLiteral("btEdit"))->click();
    type(page, "C_NAME", QStringLiteral("上衣"));
    page->findChild<QToolButton *>(QStringLiteral("btSave"))->click();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("对不起,您要修改的这个尺码层已经选择有尺码.不能修改"));
    // The refused rename leaves the layer in edit, so it is cancelled before the delete.
    page->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
    m_prompts->answer(PromptAnswer::Yes);
    page->findChild<QToolButton *>(QStringLiteral("btDelete"))->click();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CM_C_ORDER")), QStringLiteral("0"));
    // The three size rows belonged to the deleted layer; left behind, they would refer to a layer
    // that is gone.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CM_C_ITEM")), QStringLiteral("0"));
}

TEST_F(ColourSizeLists, BarcodeFormulaTemplatesAndExamplesAreEvaluated)
{
    // The short codes match those in item below, so an example that looks them up here and a
    // template that takes them from item both give 01 and 05.
    sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, IDNO) VALUES ('红', 1, '01'), ('XL', 2, '05')"));
    // The values are the style, the colour, the size, the colour's short code and the size's short
    // code, in this order.
    const BarcodeItem item{QStringLiteral("K001"), QStringLiteral("红"), QStringLiteral("XL"), QStringLiteral("01"),
                           QStringLiteral("05")};
    EXPECT_EQ(ApplyBarcodeTemplate(QStringLiteral("@款号/@颜色代码/@尺码代码"), item), QStringLiteral("K001/01/05"));
    // The marks need no separator between them: each is replaced where it stands, in the order of
    // the template and not of the item.
    EXPECT_EQ(ApplyBarcodeTemplate(QStringLiteral("@款号@尺码名@颜色名"), item), QStringLiteral("K001XL红"));

    std::unique_ptr<BarcodeExpressionEvaluator> script = MakeScriptBarcodeEvaluator();
    const std::vector<BarcodeFormulaExample> &examples = BarcodeFormulaExamples();
    ASSERT_EQ(examples.size(), 16u);
    struct Case {
        size_t example;
        const char *barcode;
    };
    // The first reads the short codes from the server, the others use the codes.
    const Case cases[] = {{0, "K001/01/05"},
                          {1,
                           "K00101"
                           "05"},
                          {5, "K001红XL"},
                          {7, "K001/XL/红"}};
    // The two literals of example 1 join to "K0010105", the short codes without separators.
    // Examples 5 and 7 differ in order as well: the colour comes first in one and the size in the
    // other.
    for (const Case &c : cases)
        EXPECT_EQ(EvaluateCustomFormula(examples[c.example].formula, item, *script), QString::fromUtf8(c.barcode))
            << qPrintable(examples[c.example].caption);
    // An unknown name in brackets raises an exception; it is not passed through as text or taken
    // as empty.
    EXPECT_THROW(EvaluateCustomFormula(QStringLiteral("[nosuchname]"), item, *script), Exception);
}

TEST_F(ColourSizeLists, TheCustomFormulaIsStoredOnOneLineOnlyWhenConfirmed)
{
    open(0);
    auto *formula = m_window->findChild<QComboBox *>(QStringLiteral("cbBarcodeFormula"));
    // The last entry, index 16 of 17, is the one that opens the memo window for a formula of one's
    // own.
    const int custom = formula->count() - 1;
    ASSERT_EQ(formula->count(), 17);

    // Registered before the signal below, since the memo window is filled and closed while that
    // signal is being handled. Its cancel button drops "A\nB", so the stored formula stays empty.
    whenShown(QStringLiteral("FRM_MEMO"), [](QWidget *w) {
        w->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("A\nB"));
        w->findChild<QPushButton *>(QStringLiteral("BTN_CANCEL"))->click();
    });
    formula->setCurrentIndex(custom);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user,
    // so the test sends it itself.
    Q_EMIT formula->activated(custom);
    EXPECT_EQ(StoredBarcodeFormula(), QString());

    formula->setCurrentIndex(4);
    // An ordinary entry is stored at once, without the memo window, and BarcodeFormula() then
    // returns the same template.
    Q_EMIT formula->activated(4);
    EXPECT_EQ(StoredBarcodeFormula(), QStringLiteral("@款号/@颜色代码"));
    EXPECT_EQ(BarcodeFormula(), QStringLiteral("@款号/@颜色代码"));

    // An example replaces the text after the question; the lines are kept as "#13#10".
    m_prompts->answer(PromptAnswer::Ok);
    whenShown(QStringLiteral("FRM_MEMO"), [](QWidget *w) {
        auto *memo = w->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        // The actions count from 1 and the list of examples from 0, so Example5 puts in the
        // formula of BarcodeFormulaExamples()[4].
        w->findChild<QAction *>(QStringLiteral("Example5"))->trigger();
        // appendPlainText() starts a new paragraph, which gives the "\nX" expected below.
        memo->appendPlainText(QStringLiteral("X"));
        w->findChild<QPushButton *>(QStringLiteral("BTN_OK"))->click();
    });
    formula->setCurrentIndex(custom);
    Q_EMIT formula->activated(custom);
    // This setting holds just the marker for a custom formula; the text itself is kept under a
    // setting of its own.
    EXPECT_EQ(StoredBarcodeFormula(), QStringLiteral("自定义"));
    // Reading turns "#13#10" back into a line break, while the raw setting checked next still
    // holds the marks on one line.
    EXPECT_EQ(StoredCustomFormula(), BarcodeFormulaExamples()[4].formula + QStringLiteral("\nX"));
    EXPECT_EQ(GetRegValue(QStringLiteral("自定义条码公式"), 1),
              BarcodeFormulaExamples()[4].formula + QStringLiteral("#13#10X"));
}
