/*
 * Runs the style window and the opening stock window against a test server and checks the outcome
 * in the database. A style of VQ_SET is crossed with its colours and sizes into goods named
 * style/colour/size, and many tests follow how prices, names, pictures and deletions travel from
 * the style to those goods. Two fixtures plant their rows first and open the window afterwards, by
 * a call in the test itself. Dialogs and questions are prepared with whenShown and m_prompts
 * before the action that raises them, since the action runs them before it returns. Tests that
 * change the session's user set the user values themselves.
 */
#include "client/core/ClientTransport.h"
#include "client/core/FileRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/GoodsCategoryTree.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TFRM_KS_SET.h"
#include "client/masterdata/TFRM_KS_SETClass.h"
#include "client/masterdata/TFRM_QCKC.h"
#include "client/masterdata/TreeEditor.h"
#include "client/shell/RightsChecks.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <utility>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

using Kind = ScriptedPromptService::Kind;

// Where is appended as it stands, so it must begin with a space and the word WHERE. The count
// comes back as text, which is why the expectations compare it with strings such as "5".
QString count(const QString &Table, const QString &Where = QString())
{
    return GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS V FROM ") + Table + Where, QStringLiteral("V")).toString();
}

// Two colours, two sizes, a unit and a category; the window opened on the
// root of the tree.
class StyleMaster : public MasterDataTest
{
protected:
    void SetUp() override
    {
        MasterDataTest::SetUp();
        // The tests count rows in these tables, so what an earlier test left there would spoil the
        // figures.
        for (const char *table : {"CARGO_APPEND", "GROUP_PRICE", "STOCK_JOURNAL"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        sql(QStringLiteral("DELETE FROM CARGO_MB WHERE MB_TYPE=86"));
        // VQ_SET holds styles, colours and sizes side by side, told apart by TYPE: 0, 1 and 2. The
        // colour 停 carries IS_USED 2 and so must stay out of the colour picker, which leaves two
        // colours to offer.
        sql(QStringLiteral(
            "INSERT INTO VQ_SET (ID, TYPE, IDNO, IS_USED, DataIndex) VALUES ('红', 1, '01', 1, 0),"
            " ('蓝', 1, '02', 1, 0), ('停', 1, '03', 2, 0), ('S', 2, '05', 1, 1), ('M', 2, '06', 1, 2)"));
        sql(QStringLiteral("INSERT INTO CARGO_MB (MB_TYPE, MB_NAME) VALUES (86, '件')"));
        sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES (3, '衬衫类', -1, 1)"));
    }
    void TearDown() override
    {
        // The window goes first, so that none is alive while the base fixture takes down what it
        // set up.
        m_window.reset();
        MasterDataTest::TearDown();
    }
    // Called by each test itself and not by SetUp, so that a test can plant rows or change the
    // rights before the window reads them.
    void open()
    {
        m_window = std::make_unique<TFRM_KS_SET>(TFRM_KS_SETClass::Instance());
        m_window->Open();
        m_window->show();
    }
    template<typename T = QPushButton> T *control(const char *Name) const
    {
        // findChild gives null for an unknown name or another widget type, and the helpers below
        // use the result at once, so Name and T must both match the form.
        return m_window->findChild<T *>(QString::fromLatin1(Name));
    }
    void type(const char *Name, const QString &Text) const
    {
        QLineEdit *e = control<QLineEdit>(Name);
        e->setText(Text);
        // setText resets the modified flag, so it has to be set afterwards for the text to count
        // as typed.
        e->setModified(true);
    }
    void tool(const char *Name) const { control<QToolButton>(Name)->click(); }
    // Moves the list to the style as well as telling whether it was found; the buttons then act on
    // that row.
    bool select(const QString &Style) const
    {
        return m_window->Panel()->DataSet().Locate(QStringLiteral("ID"), Variant(Style));
    }
    // Adds a style through the edit panel and saves it.
    void addStyle(const QString &Code, const QString &Unit = QStringLiteral("件"),
                  const QString &UnitTax = QStringLiteral("1"))
    {
        tool("btAdd");
        // The combo writes at once and shows the row again: it goes first.
        control<QComboBox>("UNITNAME")->setCurrentText(Unit);
        type("ID", Code);
        type("NAME", QStringLiteral("衬衫"));
        type("UNITTAX", UnitTax);
        tool("btSave");
    }
    // Ticks every offered entry of the next multiple-choice picker.
    void tickAllNext(int Expected)
    {
        // Must be called before the action that opens the picker. Expected is captured by value
        // because the function runs later, when this call has long returned.
        whenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [Expected](QWidget *d) {
            auto *list = d->findChild<QListWidget *>(QStringLiteral("CheckListBox1"));
            EXPECT_EQ(list->count(), Expected);
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
            d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
    }
    // A style S1 in red and blue, sizes S and M, with its goods, prices and
    // codes, and a style S10 whose code begins with S1.
    void plantStyles()
    {
        // S10 is there to catch prefix mistakes: a pattern such as 'S1%' would take its goods
        // along with those of S1, while 'S1/%' does not.
        sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, NAME, UNITNAME, UnitTax, CATNO, IS_USED) VALUES"
                           " ('S1', 0, '衬衫', '件', 1, 3, 1), ('S10', 0, '裤', '件', 1, 3, 1)"));
        // S1 has two colours and two sizes, hence four goods; S10 has one of each and one goods
        // item. The five ids below are exactly these pairs.
        sql(QStringLiteral("INSERT INTO KS_YS (ID, YS_ID) VALUES ('S1', '红'), ('S1', '蓝'), ('S10', '红')"));
        sql(QStringLiteral("INSERT INTO KS_CM (ID, CM_ID) VALUES ('S1', 'S'), ('S1', 'M'), ('S10', 'S')"));
        for (const char *id : {"S1/红/S", "S1/红/M", "S1/蓝/S", "S1/蓝/M", "S10/红/S"}) {
            const QString q = QStringLiteral("'") + QString::fromUtf8(id) + u'\'';
            sql(QStringLiteral("INSERT INTO CARGO (ID, NAME) VALUES (%1, '衬衫')").arg(q));
            sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, XSDJ1) VALUES (0, %1, 100)").arg(q));
            // A single arg() fills both places marked %1, so COST simply repeats the goods id.
            sql(QStringLiteral("INSERT INTO CARGO_APPEND (ID, ZDLX, COST) VALUES (%1, 100, %1)").arg(q));
        }
        // Level prices are kept by style code and not by goods id, so these two rows stand for all
        // the goods above.
        sql(QStringLiteral(
            "INSERT INTO GROUP_PRICE (ID, GROUP_NAME, XSDJ1) VALUES ('S1', '一级', 90), ('S10', '一级', 80)"));
    }
    // Another category and back: the list is read again from the database.
    void reloadThroughTheTree() const
    {
        // The current category must not be the root already: selecting the current item again
        // raises no change, and the list would not be read anew.
        QTreeWidgetItem *was = m_window->Tree()->Tree()->currentItem();
        m_window->Tree()->Tree()->setCurrentItem(m_window->Tree()->FindNode(-1));
        m_window->Tree()->Tree()->setCurrentItem(was);
    }
    QString goodsOf(const QString &Pattern) const
    {
        // Pattern is a LIKE pattern, so % and _ act as wildcards. The ids come back sorted and
        // joined by blanks, which lets one comparison show both surplus and absent goods.
        return value(
            QStringLiteral("SELECT string_agg(ID, ' ' ORDER BY ID) AS V FROM CARGO WHERE ID LIKE '%1'").arg(Pattern));
    }

    std::unique_ptr<TFRM_KS_SET> m_window;
};

} // namespace

TEST_F(StyleMaster, ANewStyleGetsItsSizesAndColoursAndOneGoodsItemForEachPair)
{
    open();
    // The new style takes its category from the node selected here, which is the 3 in the row
    // checked below.
    m_window->Tree()->Tree()->setCurrentItem(m_window->Tree()->FindNode(3));
    addStyle(QStringLiteral("T1"));
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    // CS in the second place was not typed: it holds the pinyin initials of the name 衬衫, filled in
    // by the save.
    EXPECT_EQ(value(QStringLiteral("SELECT NAME || ',' || ZJM || ',' || UNITNAME || ',' || CATNO || ',' || IS_USED"
                                   " AS V FROM VQ_SET WHERE ID='T1' AND TYPE=0")),
              QStringLiteral("衬衫,CS,件,3,1"));

    // Sizes S and M are the two entries. Adding them makes no goods yet, since two sizes times no
    // colours is nothing.
    tickAllNext(2);
    m_window->AddSizes();
    EXPECT_EQ(count(QStringLiteral("CARGO")), QStringLiteral("0")) << "no colour yet";
    tickAllNext(2); // the stopped colour is not offered
    m_window->AddColours();
    EXPECT_EQ(m_window->Colours()->count(), 2);
    // Two colours times two sizes give four goods, made as soon as the colours are added and
    // without another save.
    EXPECT_EQ(goodsOf(QStringLiteral("T1/%")), QStringLiteral("T1/红/M T1/红/S T1/蓝/M T1/蓝/S"));
    EXPECT_EQ(count(QStringLiteral("KS_YS"), QStringLiteral(" WHERE ID='T1'")), QStringLiteral("2"));

    // A later save writes every pair again, creation data kept.
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID='T1/蓝/S'"));
    tool("btEdit");
    type("NAME", QStringLiteral("长袖衬衫"));
    tool("btSave");
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(NAME, ',' ORDER BY ID) AS V FROM CARGO")),
              QStringLiteral("长袖衬衫,长袖衬衫,长袖衬衫,长袖衬衫"));
    EXPECT_EQ(m_prompts->unanswered(), 0);
}

// A new style has no goods yet: its prices wait in the grid for the goods
// that its colours and sizes make, and the cells say where prices go.
TEST_F(StyleMaster, PricesTypedWhileAddingAStyleReachTheGoodsItsColoursAndSizesMake)
{
    open();
    m_window->Tree()->Tree()->setCurrentItem(m_window->Tree()->FindNode(3));
    QTableView *grid = m_window->Panel()->Grid();
    tool("btAdd");
    control<QComboBox>("UNITNAME")->setCurrentText(QStringLiteral("件"));
    for (const auto &[box, text] : {std::pair{"ID", "T1"}, std::pair{"NAME", "衬衫"}}) {
        type(box, QString::fromUtf8(text));
        // setText does not emit editingFinished, so the signal that leaving the box would raise is
        // sent by hand.
        Q_EMIT control<QLineEdit>(box)->editingFinished();
    }
    // The row is taken while the new style is current; RecNo counts from 1, the grid from 0.
    const int row = m_window->Panel()->DataSet().RecNo() - 1;
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("销价"), QStringLiteral("120")));
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("吊牌价"), QStringLiteral("200")));
    // No goods exist at this point, so the save has to keep the two prices with the style itself.
    tool("btSave");
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    // They are kept with the style: another category and back still shows them.
    reloadThroughTheTree();
    ASSERT_TRUE(select(QStringLiteral("T1")));
    EXPECT_EQ(m_window->Panel()->DataSet().FieldByName(u"XSDJ1").AsDecimal().toString(), QStringLiteral("120"));
    EXPECT_EQ(m_window->Panel()->DataSet().FieldByName(u"LSDJ1").AsDecimal().toString(), QStringLiteral("200"));
    tickAllNext(2);
    m_window->AddSizes();
    tickAllNext(2);
    m_window->AddColours();
    // The underscore in 'T1/_%' asks for at least one character after the slash. It leaves out a
    // row with the bare id 'T1/', where the next test finds the prices kept for the style. The
    // cast to float8 drops trailing zeros, so the price reads 120 whatever the scale of the
    // column.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(XSDJ1::float8 || '/' || LSDJ1::float8, ' ' ORDER BY ID) AS V"
                                   " FROM CARGOPRC WHERE CORPNO=0 AND ID LIKE 'T1/_%'")),
              QStringLiteral("120/200 120/200 120/200 120/200"));

    QAbstractItemModel *model = grid->model();
    // The column is looked up by its title, so the test does not depend on the order of the
    // columns.
    int tag = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("吊牌价"))
            tag = c;
    ASSERT_GE(tag, 0);
    const QRect cell = grid->visualRect(model->index(0, tag));
    // The help event is built by hand, as no mouse hovers here. It goes to the viewport, because
    // the cell rectangle is in viewport coordinates; the second point is the same place on the
    // screen.
    QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->viewport(), &help);
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("每个商品"))) << qPrintable(QToolTip::text());
}

// The detail panel has the price boxes too; they are the company's: the
// other company's prices of the style stay as they are, and a renamed
// style takes its prices with it.
TEST_F(StyleMaster, PricesTypedIntoTheDetailPanelAreKeptWithTheStyleForItsCompany)
{
    // Company 1 has prices waiting for the code T2 before the style exists. They must neither be
    // shown in company 0 nor be overwritten by its save.
    sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (1, 'T2/', 1, 2, 3)"));
    open();
    m_window->Tree()->Tree()->setCurrentItem(m_window->Tree()->FindNode(3));
    tool("btAdd");
    control<QComboBox>("UNITNAME")->setCurrentText(QStringLiteral("件"));
    for (const auto &[box, text] : {std::pair{"ID", "T2"}, std::pair{"NAME", "衬衫"}, std::pair{"JHDJ1", "50"},
                                    std::pair{"XSDJ1", "88"}, std::pair{"LSDJ1", "160"}})
        type(box, QString::fromUtf8(text));
    // No editingFinished was sent for these boxes, so the save itself has to collect all the typed
    // text.
    tool("btSave");
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    reloadThroughTheTree();
    ASSERT_TRUE(select(QStringLiteral("T2")));
    // The texts are compared as numbers, so the decimals shown in the box do not matter.
    EXPECT_EQ(control<QLineEdit>("XSDJ1")->text().toDouble(), 88);
    EXPECT_EQ(control<QLineEdit>("LSDJ1")->text().toDouble(), 160);
    tool("btEdit");
    // The style has no colours or sizes and so no goods, which is what lets the code still be
    // changed.
    type("ID", QStringLiteral("T3"));
    tool("btSave");
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    tickAllNext(2);
    m_window->AddSizes();
    tickAllNext(2);
    m_window->AddColours();
    // In 'T_/%' the underscore stands for the digit, so a price left behind under T2 would show as
    // well. Goods of size M are left out to keep the result short. What remains is the style's own
    // row 'T3/', one goods item per colour at 50/88/160, and company 1's row, which follows the
    // new code with its 1/2/3 unchanged.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CORPNO || ':' || ID || '=' || JHDJ1::float8 || '/'"
                                   " || XSDJ1::float8 || '/' || LSDJ1::float8, ' ' ORDER BY CORPNO, ID) AS V"
                                   " FROM CARGOPRC WHERE ID LIKE 'T_/%' AND ID NOT LIKE '%/M'")),
              QStringLiteral("0:T3/=50/88/160 0:T3/红/S=50/88/160 0:T3/蓝/S=50/88/160 1:T3/=1/2/3"));
    EXPECT_EQ(m_prompts->unanswered(), 0);
}

TEST_F(StyleMaster, TheGridIsTypedInAndItsPricesReachEveryGoodsItemOfTheStyle)
{
    plantStyles();
    open();
    QTableView *grid = m_window->Panel()->Grid();
    ASSERT_TRUE(select(QStringLiteral("S1")));
    const int row = m_window->Panel()->DataSet().RecNo() - 1;
    // No edit button is pressed: typing into a cell puts the row in edit by itself, as the next
    // line checks.
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("销价"), QStringLiteral("120")));
    EXPECT_TRUE(m_window->Panel()->IsEditing());
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("吊牌价"), QStringLiteral("200")));
    ASSERT_TRUE(typeIntoCell(grid, row, QStringLiteral("品名"), QStringLiteral("长袖衬衫")));
    tool("btSave");
    EXPECT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    // One price typed for the style must arrive at all four of its goods.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(XSDJ1::float8 || '/' || LSDJ1::float8, ' ' ORDER BY ID) AS V"
                                   " FROM CARGOPRC WHERE CORPNO=0 AND ID LIKE 'S1/_%'")),
              QStringLiteral("120/200 120/200 120/200 120/200"));
    // S10 keeps its planted 100 although its code begins with S1.
    EXPECT_EQ(value(QStringLiteral("SELECT XSDJ1::float8 AS V FROM CARGOPRC WHERE ID='S10/红/S'")),
              QStringLiteral("100"));
    EXPECT_EQ(value(QStringLiteral("SELECT NAME AS V FROM VQ_SET WHERE TYPE=0 AND ID='S1'")),
              QStringLiteral("长袖衬衫"));

    // Ctrl+F looks for a style in the grid.
    bool located = false;
    // The dialog has to be awaited before the key is pressed. The function closes it so that the
    // key press can return, and the flag proves that it was shown at all.
    whenShown(QStringLiteral("FrmCxLocateDlg"), [&](QWidget *w) {
        located = true;
        w->close();
    });
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(located);

    // Typing is editing: it needs the edit right.
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=2"));
    // Only the session values change here, not the connection, so it is the window's own check
    // that refuses the typing.
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 2;
        s.PUB_RightsUserId = 2;
    });
    LoadUserRights(2);
    EXPECT_FALSE(typeIntoCell(grid, row, QStringLiteral("品名"), QStringLiteral("X")));
    CloseUserRights();
    // User 1 is put back before the results are compared.
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_RightsUserId = 1;
    });
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有编辑服装款式的权限"));
    EXPECT_FALSE(m_window->Panel()->IsEditing());
}

TEST_F(StyleMaster, ACategoryDroppedOntoAnotherMovesWithItsSubtreeAndStaysSelected)
{
    plantStyles();
    sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES (4, '上衣', -1, 1),"
                       " (5, '长袖', 3, 2)"));
    open();
    TreeEditorView *tree = m_window->Tree()->Tree();
    EXPECT_TRUE(tree->dragEnabled());
    EXPECT_TRUE(tree->viewport()->acceptDrops());
    EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::InternalMove);
    // Offscreen there is no drag to run: the drop is the view's request.
    const auto dropOnto = [&](int Node, int Target) {
        // The node must be the current item, since the request carries the current item as the one
        // to move. The drop goes through CanDrop first; where it says no, no request is sent and
        // the table stays as it was.
        tree->setCurrentItem(m_window->Tree()->FindNode(Node));
        QTreeWidgetItem *target = m_window->Tree()->FindNode(Target);
        if (TreeEditorView::CanDrop(tree->currentItem(), target))
            Q_EMIT tree->moveRequested(tree->currentItem(), target);
    };
    const auto levels = [] {
        // Each category reads number:parent:level, so 5:3:2 is category 5 under 3 on the second
        // level.
        return value(QStringLiteral("SELECT string_agg(CATNO || ':' || UP_NO || ':' || TREENO, ' ' ORDER BY CATNO)"
                                    " AS V FROM CARGRCAT WHERE CATNO IN (3, 4, 5)"));
    };
    // Category 3 under its own child 5 would cut the two off from the root in a circle.
    dropOnto(3, 5); // onto its own child: refused
    EXPECT_EQ(levels(), QStringLiteral("3:-1:1 4:-1:1 5:3:2"));
    dropOnto(3, 4);
    // Category 3 goes from level 1 to 2 and takes 5 along from 2 to 3. The parent of 5 stays 3, as
    // only the top of the moved branch changes its parent.
    EXPECT_EQ(levels(), QStringLiteral("3:4:2 4:-1:1 5:3:3"));
    EXPECT_EQ(m_window->Tree()->SelectedId(), 3);
    // S1 and S10 both belong to category 3, so the list still follows the selection after the
    // move.
    EXPECT_EQ(m_window->Panel()->DataSet().RecordCount(), 2) << "the styles of the moved category";
}

TEST_F(StyleMaster, SavingRefusesBadStylesAndKeepsTheRowInEdit)
{
    plantStyles();
    open();
    struct Case {
        const char *code;
        const char *unit;
        const char *unitTax;
        const char *refusal;
    };
    // The first case is wrong in its unit and its conversion rate too, so its message shows which
    // check comes first. A slash is refused because it separates style, colour and size in the
    // goods ids. The last case, s1 against the planted S1, shows that codes are compared without
    // regard to case.
    const Case cases[] = {
        {"A/B", "", "0", "对不起，款号内不能存在“/”"}, // checked before anything else
        {"", "件", "1", "款号不能为空！"},
        {"T2", "", "1", "计量单位不能为空！请在“单位”中选择或直接输入一个单位，例如“件”"},
        {"T2", "件", "0", "计量单位转换率不能小于1"},
        {"s1", "件", "1", "款号不能重复"},
    };
    for (const Case &c : cases) {
        m_prompts->clear();
        addStyle(QString::fromUtf8(c.code), QString::fromUtf8(c.unit), QString::fromUtf8(c.unitTax));
        EXPECT_TRUE(m_window->Panel()->IsEditing()) << c.code;
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.refusal))
            << c.code << qPrintable(m_prompts->lastText(Kind::Error));
        // A refusal leaves the row in edit, so it is cancelled before the next case adds a new
        // one.
        tool("btCancel");
    }
    struct PriceCase {
        const char *box;
        const char *text;
        const char *refusal;
    };
    // One case per price box: two fall below zero, the last by just 0.01, and one is far above the
    // upper limit of 10000000000.
    const PriceCase prices[] = {
        {"JHDJ1", "-60", "对不起，进价不能小于0"},
        {"XSDJ1", "99999999999999", "对不起，销价不能超过10000000000"},
        {"LSDJ1", "-0.01", "对不起，吊牌价不能小于0"},
    };
    for (const PriceCase &c : prices) {
        m_prompts->clear();
        tool("btAdd");
        control<QComboBox>("UNITNAME")->setCurrentText(QStringLiteral("件"));
        type("ID", QStringLiteral("T2"));
        type(c.box, QString::fromUtf8(c.text));
        tool("btSave");
        EXPECT_TRUE(m_window->Panel()->IsEditing()) << c.box;
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.refusal)) << c.box;
        tool("btCancel");
    }
    // Only the planted S1 and S10 are left. TYPE=0 keeps the colours and sizes of the same table
    // out of the count.
    EXPECT_EQ(count(QStringLiteral("VQ_SET"), QStringLiteral(" WHERE TYPE=0")), QStringLiteral("2"));

    // A style whose category is gone saves under -1.
    m_window->Tree()->Tree()->setCurrentItem(m_window->Tree()->FindNode(3));
    tool("btAdd");
    // The category is deleted after the row was begun with it, so the save must notice at that
    // moment that it no longer exists.
    sql(QStringLiteral("DELETE FROM CARGRCAT WHERE CATNO=3"));
    control<QComboBox>("UNITNAME")->setCurrentText(QStringLiteral("件"));
    type("ID", QStringLiteral("T3"));
    tool("btSave");
    EXPECT_EQ(value(QStringLiteral("SELECT CATNO AS V FROM VQ_SET WHERE ID='T3'")), QStringLiteral("-1"));
}

TEST_F(StyleMaster, ANewDatabaseWithoutUnitsTakesATypedOne)
{
    // Takes away the one unit that SetUp planted, so the combo has nothing to offer.
    sql(QStringLiteral("DELETE FROM CARGO_MB WHERE MB_TYPE=86"));
    open();
    tool("btAdd");
    auto *unit = control<QComboBox>("UNITNAME");
    EXPECT_EQ(unit->count(), 0);
    // As an input method types it.
    QInputMethodEvent typed;
    // A commit string enters through the line edit's input handling, while setCurrentText in the
    // other tests sets the text from the program. Both ways must reach the saved row.
    typed.setCommitString(QStringLiteral("箱"));
    QApplication::sendEvent(unit->lineEdit(), &typed);
    type("ID", QStringLiteral("T4"));
    tool("btSave");
    EXPECT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    EXPECT_EQ(value(QStringLiteral("SELECT UNITNAME AS V FROM VQ_SET WHERE ID='T4'")), QStringLiteral("箱"));
}

TEST_F(StyleMaster, RenamingIsRefusedOnceGoodsExistAndOtherwiseMovesThePicture)
{
    plantStyles();
    sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, NAME, UNITNAME, UnitTax, CATNO, IS_USED) VALUES"
                       " ('S2', 0, '帽', '件', 1, 3, 1)"));
    // S2 has a colour but no size, therefore no goods, so its code may still change. The colour
    // row is there to show that it follows the new code.
    sql(QStringLiteral("INSERT INTO KS_YS (ID, YS_ID) VALUES ('S2', '红')"));
    const QString local = m_dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(local, "JPG"));
    // The picture lies on the server under the old code before the window opens.
    UPLOAD_FILE(TFRM_KS_SET::PicturePath(QStringLiteral("S2")), local);
    open();

    ASSERT_TRUE(select(QStringLiteral("S1")));
    tool("btEdit");
    // S1 has four goods whose ids contain its code, so the change must be refused.
    type("ID", QStringLiteral("S9"));
    tool("btSave");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起,这个款号已经使用.不能修改"));
    tool("btCancel");

    ASSERT_TRUE(select(QStringLiteral("S2")));
    tool("btEdit");
    type("ID", QStringLiteral("S3"));
    tool("btSave");
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(m_prompts->lastText(Kind::Error));
    // The new path must exist and the old one be gone: the picture is moved, not copied.
    EXPECT_TRUE(FILE_EXISTS(TFRM_KS_SET::PicturePath(QStringLiteral("S3"))));
    EXPECT_FALSE(FILE_EXISTS(TFRM_KS_SET::PicturePath(QStringLiteral("S2"))));
    EXPECT_EQ(count(QStringLiteral("KS_YS"), QStringLiteral(" WHERE ID='S3'")), QStringLiteral("1"));
    EXPECT_TRUE(m_window->HasPicture());
    // The picture is a file on the server and not a table row, so the test removes it itself.
    DELETE_FILE(TFRM_KS_SET::PicturePath(QStringLiteral("S3")));
}

TEST_F(StyleMaster, DeletingAStyleRemovesItsGoodsPricesAndCodesInOneTransaction)
{
    plantStyles();
    open();
    ASSERT_TRUE(select(QStringLiteral("S1")));
    EXPECT_EQ(m_window->Colours()->count(), 2);

    // A failure at the last step leaves everything as it was.
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_refuse_delete() RETURNS trigger LANGUAGE plpgsql AS"
                       " $$BEGIN RAISE EXCEPTION 'planted'; END$$"));
    // Together with CREATE OR REPLACE above, dropping first lets the test run again after a run
    // that stopped before its own drops.
    sql(QStringLiteral("DROP TRIGGER IF EXISTS test_refuse ON VQ_SET"));
    // The trigger fires before a row leaves VQ_SET, so deletions made earlier in the same
    // transaction have to be undone when it raises.
    sql(QStringLiteral("CREATE TRIGGER test_refuse BEFORE DELETE ON VQ_SET FOR EACH ROW EXECUTE FUNCTION"
                       " test_refuse_delete()"));
    m_prompts->answer(PromptAnswer::Ok);
    tool("btDelete");
    // The trigger goes before the checks, so that the second delete below can succeed.
    sql(QStringLiteral("DROP TRIGGER test_refuse ON VQ_SET"));
    sql(QStringLiteral("DROP FUNCTION test_refuse_delete()"));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("planted")));
    // These figures are exactly what plantStyles wrote: five goods with a price and a code each,
    // three colour rows and two level prices.
    EXPECT_EQ(count(QStringLiteral("CARGO")), QStringLiteral("5"));
    EXPECT_EQ(count(QStringLiteral("CARGOPRC")), QStringLiteral("5"));
    EXPECT_EQ(count(QStringLiteral("CARGO_APPEND")), QStringLiteral("5"));
    EXPECT_EQ(count(QStringLiteral("KS_YS")), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("GROUP_PRICE")), QStringLiteral("2"));
    ASSERT_TRUE(select(QStringLiteral("S1"))) << "the row came back";

    m_prompts->answer(PromptAnswer::Ok);
    tool("btDelete");
    EXPECT_EQ(goodsOf(QStringLiteral("%")), QStringLiteral("S10/红/S"));
    // Only S10 may be left in each table, under its goods id or its style code depending on the
    // table. DISTINCT folds several rows of one id into one, so the text lists the owners that
    // survive.
    const std::pair<const char *, const char *> left[] = {{"CARGOPRC", "S10/红/S"},
                                                          {"CARGO_APPEND", "S10/红/S"},
                                                          {"GROUP_PRICE", "S10"},
                                                          {"KS_YS", "S10"},
                                                          {"KS_CM", "S10"}};
    for (const auto &[table, ids] : left)
        EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DISTINCT ID, ' ') AS V FROM ") + QString::fromLatin1(table)),
                  QString::fromUtf8(ids))
            << table;
    EXPECT_EQ(count(QStringLiteral("VQ_SET"), QStringLiteral(" WHERE TYPE=0")), QStringLiteral("1"));
    EXPECT_EQ(m_prompts->unanswered(), 0);
}

// A clerk logged on with the style window's right to delete styles and no
// other deletes a style whole: the database takes his right for every row
// the window removes with it, the style's level prices among them.
TEST_F(StyleMaster, AClerkHoldingOnlyTheDeleteRightDeletesAStyleWithItsLevelPrices)
{
    plantStyles();
    // The user may be there from an earlier run, so the row is inserted only if it does not exist.
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 61, '款式管理', 0"
                       " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=61)"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=61"));
    // With -1 alone the delete button refuses, as a later test shows; the 3 is what adds the right
    // to delete.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (61, 262, -1), (61, 262, 3)"));
    CHANGE_PASSWORD(61, QString(), QStringLiteral("style61"));
    // Unlike the tests that only change the session values, this one opens a new connection as the
    // user, so that the server judges his rights too. The rights follow the user: they are loaded
    // for the clerk and closed for user 1.
    const auto logOn = [](int User, const QString &Password) {
        DisconnectServer();
        ConnectServer(QStringLiteral("127.0.0.1"), test::SharedTestServer().port(), 10, 1, User, Password);
        UpdateSession([User](SessionValues &s) {
            s.PUB_UserId = User;
            s.PUB_RightsUserId = User;
        });
        if (User == 1)
            CloseUserRights();
        else
            LoadUserRights(User);
    };
    // The destructor logs user 1 on again even when an ASSERT below leaves the test early. It
    // calls logOn by reference, so it must be declared after logOn, as locals are destroyed in
    // reverse order. On the normal path the log on at the end of the test has been made already
    // and is repeated.
    struct Back {
        std::function<void()> run;
        ~Back() { run(); }
    } back{[&] { logOn(1, QString()); }};
    // Styles, rights and password are all set up before this, while user 1 is still logged on.
    logOn(61, QStringLiteral("style61"));
    open();
    ASSERT_TRUE(select(QStringLiteral("S1")));
    m_prompts->answer(PromptAnswer::Ok);
    tool("btDelete");
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QString());
    // The window the clerk opened is closed before the connection under it is replaced.
    m_window.reset();
    // The remaining rows are read as user 1, so the clerk's rights have no say in what the checks
    // see.
    logOn(1, QString());
    EXPECT_EQ(goodsOf(QStringLiteral("%")), QStringLiteral("S10/红/S"));
    const std::pair<const char *, const char *> left[] = {
        {"GROUP_PRICE", "S10"}, {"KS_YS", "S10"}, {"CARGOPRC", "S10/红/S"}};
    for (const auto &[table, ids] : left)
        EXPECT_EQ(value(QStringLiteral("SELECT string_agg(DISTINCT ID, ' ') AS V FROM ") + QString::fromLatin1(table)),
                  QString::fromUtf8(ids))
            << table;
}

TEST_F(StyleMaster, DeletingAColourOrASizeRemovesOnlyItsGoods)
{
    plantStyles();
    open();
    ASSERT_TRUE(select(QStringLiteral("S1")));
    // The entry is found by its text, so the order of the list does not matter. first() needs a
    // match, so the colour must be in the list.
    m_window->Colours()->setCurrentRow(
        m_window->Colours()->row(m_window->Colours()->findItems(QStringLiteral("红"), Qt::MatchExactly).first()));
    m_prompts->answer(PromptAnswer::Yes);
    m_window->DeleteColour();
    // The goods of S1 in red are gone in both sizes, while S10 keeps its own red.
    EXPECT_EQ(goodsOf(QStringLiteral("%")), QStringLiteral("S1/蓝/M S1/蓝/S S10/红/S"));
    m_window->Sizes()->setCurrentRow(
        m_window->Sizes()->row(m_window->Sizes()->findItems(QStringLiteral("M"), Qt::MatchExactly).first()));
    m_prompts->answer(PromptAnswer::Yes);
    m_window->DeleteSize();
    // Of the four goods of S1 only blue in size S is left, after one colour and one size were
    // taken away.
    EXPECT_EQ(goodsOf(QStringLiteral("%")), QStringLiteral("S1/蓝/S S10/红/S"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ID || YS_ID, ' ' ORDER BY ID) AS V FROM KS_YS")),
              QStringLiteral("S1蓝 S10红"));
    // One code row for each of the two remaining goods shows that the codes went with them.
    EXPECT_EQ(count(QStringLiteral("CARGO_APPEND")), QStringLiteral("2"));
    EXPECT_EQ(m_window->Sizes()->count(), 1);
}

TEST_F(StyleMaster, APictureOfAtMost100KIsUploadedShownAndCleared)
{
    plantStyles();
    open();
    ASSERT_TRUE(select(QStringLiteral("S1")));
    EXPECT_FALSE(m_window->HasPicture());
    const QString local = m_dir.filePath(QStringLiteral("s1.jpg"));
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(local, "JPG"));
    // The limit is 100 times 1024, that is 102400 bytes, and the two sizes lie on either side of
    // it. The larger comes first: after a successful upload HasPicture would be true and could not
    // show that the refused one was turned away.
    for (const qint64 size : {qint64(102401), qint64(102400)}) {
        QFile f(local);
        // Resizing changes only the length of the file and keeps the image data at its start, so
        // it can still be read as a picture.
        ASSERT_TRUE(f.resize(size));
        m_prompts->clear();
        m_prompts->answerText(local);
        m_window->LoadPicture();
        const bool fits = size == 102400;
        EXPECT_EQ(m_window->HasPicture(), fits) << size;
        EXPECT_EQ(FILE_EXISTS(TFRM_KS_SET::PicturePath(QStringLiteral("S1"))), fits) << size;
        EXPECT_EQ(m_prompts->lastText(Kind::Warning),
                  fits ? QString() : QStringLiteral("对不起，您上传的图片文件大小不能超过100K"));
    }
    // Coming back to the style downloads it again.
    ASSERT_TRUE(select(QStringLiteral("S10")));
    EXPECT_FALSE(m_window->HasPicture());
    ASSERT_TRUE(select(QStringLiteral("S1")));
    // S10 has no picture and emptied the display, so what is shown now was fetched anew for S1.
    EXPECT_TRUE(m_window->HasPicture());
    m_window->ClearPicture();
    EXPECT_FALSE(m_window->HasPicture());
    EXPECT_FALSE(FILE_EXISTS(TFRM_KS_SET::PicturePath(QStringLiteral("S1"))));
}

namespace {

// Two stores of the head office, the first with a location, and the
// window on one goods item.
class OpeningStock : public MasterDataTest
{
protected:
    void SetUp() override
    {
        MasterDataTest::SetUp();
        sql(QStringLiteral("DELETE FROM STOCK_JOURNAL"));
        sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                           " (0, 1, '一号库', 1, -1), (0, 2, '二号库', 1, -1), (0, 11, '货架A', 2, 1)"));
    }
    void TearDown() override
    {
        // As in the other fixture, the window goes before the base takes down its part.
        m_window.reset();
        MasterDataTest::TearDown();
    }
    void open()
    {
        m_window = std::make_unique<TFRM_QCKC>(0, Id);
        // Load must come before show. It returns false for a company without stores, and the
        // ASSERT then leaves this helper before anything is shown.
        ASSERT_TRUE(m_window->Load());
        m_window->show();
    }
    // Types Text into the column titled Title of the row of store Store.
    void enter(int Store, const char *Title, const QString &Text)
    {
        ClientDataSet &ds = m_window->DataSet();
        // Finds the row by its store, so the order of the rows does not matter. It also makes the
        // row current, which RecNo below relies on.
        ASSERT_TRUE(ds.Locate(QStringLiteral("STORENO"), Variant(Store)));
        // The cast needs the grid to show a DataSetModel directly, with no proxy model in between.
        auto *model = static_cast<DataSetModel *>(m_window->Grid()->model());
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(Title)) {
                // Writing through the model stands for typing into the cell, and the value goes on
                // to the server with it: the tests look at CURRENTS right after this call.
                EXPECT_TRUE(model->setData(model->index(ds.RecNo() - 1, c), Text));
                return;
            }
        FAIL() << Title;
    }
    // One text for the whole table, as store/place:QCSL,QCJE,QUANTITY,AMOUNT,YWSL. For example
    // "2/-1:10,0,15,50,5" is store 2 at its default place, with 10 and 0 entered in the window,
    // totals of 15 and 50, and 5 moved by a document.
    static QString stock()
    {
        return value(QStringLiteral("SELECT string_agg(STORENO || '/' || HW || ':' || QCSL::int || ',' || QCJE::int"
                                    " || ',' || QUANTITY::int || ',' || AMOUNT::int || ',' || YWSL::int, ' '"
                                    " ORDER BY STORENO, HW) AS V FROM CURRENTS"));
    }

    const QString Id = QStringLiteral("S1/红/M");
    std::unique_ptr<TFRM_QCKC> m_window;
};

} // namespace

TEST_F(OpeningStock, IsEnteredPerStoreAndLocationAndKeepsWhatDocumentsMoved)
{
    open();
    EXPECT_EQ(m_window->DataSet().RecordCount(), 2);
    EXPECT_EQ(count(QStringLiteral("CURRENTS")), QStringLiteral("0")) << "the rows shown are no change";

    enter(1, "期初数量", QStringLiteral("10"));
    enter(1, "期初成本金额", QStringLiteral("100"));
    // Another session posts a receipt into store 2 while the window shows zeros there.
    sql(QStringLiteral("SELECT USER_STOCK_MOVE(0, 121, 'T1', 1, 0, 2, -1, 'S1/红/M', 5, 50)"));
    // The window still shows 0 while the server has 5 from the receipt. The result must be 10 + 5
    // = 15 pieces and 0 + 50 in amount; storing the typed 10 as the total would lose the receipt.
    enter(2, "期初数量", QStringLiteral("10"));
    EXPECT_EQ(stock(), QStringLiteral("1/-1:10,100,10,100,0 2/-1:10,0,15,50,5"));
    EXPECT_EQ(m_window->DataSet().FieldByName(u"QUANTITY").AsInteger(), 15) << "the server's figure is shown";

    // A location of store 1: loaded with zeros, the default place untouched.
    ASSERT_TRUE(m_window->DataSet().Locate(QStringLiteral("STORENO"), Variant(1)));
    // The list offers two places: the default one and 货架A, the one location planted in store 1.
    whenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *d) {
        auto *list = d->findChild<QListWidget *>(QStringLiteral("SrcList"));
        ASSERT_EQ(list->count(), 2);
        list->setCurrentItem(list->findItems(QStringLiteral("货架A"), Qt::MatchExactly).first());
        d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    });
    m_window->ChooseLocation();
    EXPECT_EQ(m_window->DataSet().FieldByName(u"HW").AsInteger(), 11);
    EXPECT_EQ(m_window->DataSet().FieldByName(u"QCSL").AsInteger(), 0);
    // The row of store 1 now stands for location 11, so the 3 goes there and the 10 at the default
    // place stays.
    enter(1, "期初数量", QStringLiteral("3"));
    EXPECT_EQ(stock(), QStringLiteral("1/-1:10,100,10,100,0 1/11:3,0,3,0,0 2/-1:10,0,15,50,5"));

    // A rebuild from the journal keeps the openings.
    sql(QStringLiteral("SELECT USER_RECALC_STOCK(NULL, NULL)"));
    EXPECT_EQ(stock(), QStringLiteral("1/-1:10,100,10,100,0 1/11:3,0,3,0,0 2/-1:10,0,15,50,5"));

    // Back to zero with nothing else moved: the place has no row any more.
    enter(1, "期初数量", QStringLiteral("0"));
    // Only the row of location 11 disappears, since nothing but its opening quantity was ever in
    // it.
    EXPECT_EQ(stock(), QStringLiteral("1/-1:10,100,10,100,0 2/-1:10,0,15,50,5"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QString());
}

TEST_F(OpeningStock, TheServerRefusesAPlaceThatIsNotTheCompanys)
{
    // Each call breaks one condition and is otherwise like an ordinary entry: location 11 belongs
    // to store 1, it is no store itself, and store 1 belongs to company 0.
    const char *const calls[] = {"USER_OPENING_STOCK(0, 2, 11, 'S1/红/M', 1, 0)", // another store's location
                                 "USER_OPENING_STOCK(0, 11, -1, 'S1/红/M', 1, 0)", // a location as store
                                 "USER_OPENING_STOCK(1, 1, -1, 'S1/红/M', 1, 0)"}; // another company
    for (const char *call : calls) {
        try {
            sql(QStringLiteral("SELECT ") + QString::fromUtf8(call));
            // Reached only if the server accepted the call, since a refusal arrives as an
            // exception.
            ADD_FAILURE() << call;
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("对不起，"))) << call << qPrintable(e.message());
        }
    }
    // A refused call must leave neither a stock row nor a journal entry.
    EXPECT_EQ(count(QStringLiteral("CURRENTS")), QStringLiteral("0"));
    EXPECT_EQ(count(QStringLiteral("STOCK_JOURNAL")), QStringLiteral("0"));
}

TEST_F(OpeningStock, ACompanyWithoutStoresCannotOpenIt)
{
    // Company 5 has no stores planted. The window is made here and not through open(), which would
    // fail on the false that is expected.
    TFRM_QCKC window(5, Id);
    EXPECT_FALSE(window.Load());
    EXPECT_EQ(m_prompts->lastText(Kind::Warning),
              QStringLiteral("对不起，您没有设定库房资料。请在基[础数据菜][单库房、货位设置]中定义库房"));
}

TEST_F(StyleMaster, TheStyleButtonsAskForTheirRightsAndAColourAndSize)
{
    plantStyles();
    sql(QStringLiteral("INSERT INTO VQ_SET (ID, TYPE, NAME, UNITNAME, UnitTax, CATNO, IS_USED) VALUES"
                       " ('S2', 0, '帽', '件', 1, 3, 1)"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=2"));
    // The single row -1 holds no right for any of the buttons tried below, so each of them has to
    // refuse.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (2, 262, -1)"));
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 2;
        s.PUB_RightsUserId = 2;
    });
    LoadUserRights(2);
    open();
    struct Case {
        const char *style;
        std::function<void(TFRM_KS_SET &)> action;
        const char *refusal;
    };
    // S2 has neither colours nor sizes, so its case meets that message. The others use S1, which
    // has both, so that only the right that is not held can stop them.
    const Case cases[] = {
        {"S2", [](TFRM_KS_SET &w) { w.ShowDetail(); }, "对不起,您这个款式没有设定颜色及尺码"},
        {"S1", [](TFRM_KS_SET &w) { w.EditPrices(); }, "您没有管理多价格的权限"},
        {"S1", [](TFRM_KS_SET &w) { w.EditOpening(); }, "对不起，您没有录入期初库存的权限"},
        {"S1", [](TFRM_KS_SET &w) { w.findChild<QToolButton *>(QStringLiteral("btAdd"))->click(); },
         "对不起，您没有增加服装款式的权限"},
        {"S1", [](TFRM_KS_SET &w) { w.findChild<QToolButton *>(QStringLiteral("btEdit"))->click(); },
         "对不起，您没有编辑服装款式的权限"},
        {"S1", [](TFRM_KS_SET &w) { w.findChild<QToolButton *>(QStringLiteral("btDelete"))->click(); },
         "对不起，您没有删除服装款式的的权限"},
    };
    for (const Case &c : cases) {
        m_prompts->clear();
        ASSERT_TRUE(select(QString::fromUtf8(c.style)));
        c.action(*m_window);
        // Comparing the whole list shows that the refusal was the only message: the delete button,
        // for one, did not ask its question first.
        EXPECT_EQ(m_prompts->askedTexts(), QStringList{QString::fromUtf8(c.refusal)});
        EXPECT_FALSE(m_window->Panel()->IsEditing());
    }
    CloseUserRights();
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_RightsUserId = 1;
    });
    // S1, S10 and S2 are all still there, so the refused delete took nothing away and the refused
    // add wrote nothing.
    EXPECT_EQ(count(QStringLiteral("VQ_SET"), QStringLiteral(" WHERE TYPE=0")), QStringLiteral("3"));
}

TEST_F(StyleMaster, OpensAsAChildWindowOrModallyAndOnlyWithTheModulesRight)
{
    plantStyles();
    const TFRM_KS_SETClass &module = TFRM_KS_SETClass::Instance();
    // A "Show" other than 5 runs it modally: Execute returns once it closes.
    bool shown = false;
    // Execute returns only once the modal window closes, so the checks and the close have to run
    // from inside it, prepared beforehand.
    whenShown(QStringLiteral("FRM_KS_SET"), [&shown](QWidget *w) {
        shown = w->isModal();
        EXPECT_EQ(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"))->model()->rowCount(), 2);
        w->close();
    });
    module.Execute({QStringLiteral("Show=1")});
    EXPECT_TRUE(shown);

    module.Execute({QStringLiteral("Show=5")});
    QWidget *child = nullptr;
    // The child window is not handed back by Execute, so it is looked up among the top-level
    // widgets by its name.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FRM_KS_SET") && w->isVisible())
            child = w;
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->isModal());
    const QPointer<QWidget> alive(child);
    child->close();
    // Deletion on close is only posted as an event. No event loop runs here to deliver it, so it
    // is sent by hand; the QPointer then turns null by itself once the window is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "closing frees the window";

    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=2"));
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 2;
        s.PUB_RightsUserId = 2;
    });
    LoadUserRights(2);
    try {
        // The refusal comes as an exception and not as a prompt, so the call has to be wrapped.
        module.Execute({});
        ADD_FAILURE() << "opened without the right";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有执行“服装款式设置”的权限"));
    }
    CloseUserRights();
}

TEST_F(OpeningStock, TheFooterSumsInTheCompanysQuantityAndAmountFormats)
{
    // The formats are set before the window opens, so that it is built with them.
    UpdateSession([](SessionValues &s) {
        s.PUB_QuantityDisplayFormat = QStringLiteral("0.0");
        s.PUB_AmountDisplayFormat = QStringLiteral("￥0.00");
    });
    open();
    enter(1, "期初数量", QStringLiteral("10"));
    enter(2, "期初成本金额", QStringLiteral("12.5"));
    const QString footer = m_window->findChild<QLabel *>(QStringLiteral("FooterLabel"))->text();
    // The footer text is already read, so the formats are cleared before the checks and do not
    // stay in the session.
    UpdateSession([](SessionValues &s) {
        s.PUB_QuantityDisplayFormat.clear();
        s.PUB_AmountDisplayFormat.clear();
    });
    EXPECT_TRUE(footer.startsWith(QStringLiteral("合计"))) << qPrintable(footer);
    // The quantities are 10 and 0, which the format 0.0 shows as 10.0. The amounts are 0 and 12.5,
    // which become ￥12.50 in the other format, so each total must use the format of its own
    // column.
    EXPECT_TRUE(footer.contains(QStringLiteral("期初数量 10.0"))) << qPrintable(footer);
    // As the amount cells show it: the two places of the format.
    EXPECT_TRUE(footer.contains(QStringLiteral("期初成本金额 ￥12.50"))) << qPrintable(footer);
}
