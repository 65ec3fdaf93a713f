/*
 * Drives the modal pickers for goods, partners, lists, categories, companies and persons as a user
 * would, with keys and clicks, against the rows of the shared test server. A test first registers
 * a step with WhenShown and then calls the picker function, which blocks until the step has closed
 * the window; the checks on the return value and on the texts passed by reference come after that.
 * Those texts often carry the preselection in and the answer out, so they are set afresh where the
 * starting value matters. The suites share one database, and tests that add rows or change the
 * client mode put things back at their end.
 */
#include "client/core/SessionValues.h"
#include "client/widgets/NodeCheckTree.h"
#include "client/widgets/StringObjectList.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "client/widgets/TFRM_SELECT_GROUP.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TPickNoForm.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/Exception.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace quendix;
using quendix::test::PickerServerTest;
using quendix::test::WhenShown;

namespace {

// The texts of column Column of every row of a grid.
QStringList columnTexts(QTableView *grid, int column = 0)
{
    QStringList texts;
    // Reads the model and not the view, so the column number counts hidden columns too.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        texts.append(grid->model()->data(grid->model()->index(r, column)).toString());
    return texts;
}

// Finds a grid by object name at any depth below the window; a missing one is reported under that
// name.
QTableView *grid(QWidget *w, const char *name)
{
    auto *g = w->findChild<QTableView *>(QLatin1String(name));
    EXPECT_NE(g, nullptr) << name;
    return g;
}

// The key goes to the widget given, so a test can send it to a grid, a search box or the window
// itself.
void pressEnter(QWidget *w, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(w, Qt::Key_Return, modifiers);
}

// Works for grids whose model has the ID in column 0, as in TPickNoForm. An ID that is not listed
// ends this helper early and leaves the current row as it was.
void selectRowWithId(QTableView *g, const QString &id)
{
    const int row = static_cast<int>(columnTexts(g).indexOf(id));
    ASSERT_GE(row, 0) << qPrintable(id);
    g->setCurrentIndex(g->model()->index(row, 0));
}

using GoodsPicker = PickerServerTest;
using PartnerPicker = PickerServerTest;
using ListPickers = PickerServerTest;
using TreePickers = PickerServerTest;

} // namespace

TEST_F(GoodsPicker, SearchMatchesCodeNameOrShortNameAndTypedWildcardsLiterally)
{
    // Goods can match by code (A100), by name (花) or by short name whatever the case (px finds
    // PX). Taken as wildcards, "B%" and "B_" would each bring all three B goods; taken literally,
    // each finds one. A ";" separates alternatives: "A1X;PX" finds one item by code and another by
    // short name.
    struct Case {
        const char *search;
        const char *ids; // joined by ";"
    };
    const Case cases[] = {
        {"A100", "A100/01/M;A100/01/S"},
        {"花", "A1X0/02/S"},
        {"px", "BX1/01/40"},
        {"B%", "B%1/01/40"},
        {"B_", "B_1/01/40"},
        {"A1X;PX", "A1X0/02/S;BX1/01/40"},
    };
    for (const Case &c : cases) {
        QStringList shown;
        // The step may hold references to locals of the loop, because GetCargoID does not return
        // before the window is closed.
        WhenShown(QStringLiteral("TPickNoForm"), [&](QWidget *w) {
            shown = columnTexts(grid(w, "dbgCargo"));
            QTest::keyClick(w, Qt::Key_Escape);
        });
        // The text goes in as the search and would come out as the choice, so it is compared with
        // the original after the cancel.
        QString codes = QString::fromUtf8(c.search);
        EXPECT_FALSE(GetCargoID(0, -1, false, codes, QStringLiteral("LSDJ1")));
        EXPECT_EQ(codes, QString::fromUtf8(c.search)) << "a cancel keeps the text";
        EXPECT_EQ(shown.join(u';'), QString::fromUtf8(c.ids)) << c.search;
    }
}

TEST_F(GoodsPicker, ChoosesOneOrSeveralInTheOrderChosen)
{
    // Single selection: Ctrl+Enter with nothing chosen takes the current row.
    WhenShown(QStringLiteral("TPickNoForm"), [](QWidget *w) {
        QTableView *g = grid(w, "dbgCargo");
        selectRowWithId(g, QStringLiteral("A100/01/S"));
        pressEnter(g, Qt::ControlModifier);
    });
    QString codes = QStringLiteral("A100");
    ASSERT_TRUE(GetCargoID(0, -1, false, codes, QString()));
    EXPECT_EQ(codes, QStringLiteral("A100/01/S"));

    // Several: Space toggles, a second toggle removes, Ctrl+Enter confirms.
    WhenShown(QStringLiteral("TPickNoForm"), [](QWidget *w) {
        QTableView *g = grid(w, "dbgCargo");
        auto *ok = w->findChild<QPushButton *>(QStringLiteral("OKBtn"));
        // With several allowed, OK stays disabled until something has been chosen.
        EXPECT_FALSE(ok->isEnabled());
        // Chosen in an order that differs from the grid's, so the answer shows which of the two
        // orders is kept.
        for (const char *id : {"BX1/01/40", "A100/01/M", "A1X0/02/S"}) {
            selectRowWithId(g, QLatin1String(id));
            QTest::keyClick(g, Qt::Key_Space);
        }
        EXPECT_TRUE(ok->isEnabled());
        // The loop leaves A1X0/02/S as the current row, so this key takes back the third choice
        // and two remain.
        QTest::keyClick(g, Qt::Key_Space); // A1X0/02/S again: removed
        pressEnter(g, Qt::ControlModifier);
    });
    // An empty text lists goods of every code, which the choices under both A and B need.
    codes.clear();
    ASSERT_TRUE(GetCargoID(0, -1, true, codes, QString()));
    EXPECT_EQ(codes, QStringLiteral("BX1/01/40;A100/01/M"));
}

TEST_F(GoodsPicker, StoppedGoodsAreNotOfferedAndAnUnknownTextOpensNoWindow)
{
    QString codes = QStringLiteral("C900");
    // No step is registered, because the error has to come before a window opens. The row
    // C900/01/F does exist, but its USESTATE of 2 keeps it from being offered.
    try {
        GetCargoID(0, -1, false, codes, QString());
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("对不起,商品\"C900\"不存在"));
    }
    EXPECT_EQ(codes, QStringLiteral("C900"));
}

TEST_F(GoodsPicker, PricesShowOnlyWhenAskedFor)
{
    WhenShown(QStringLiteral("TPickNoForm"), [](QWidget *w) {
        QTableView *g = grid(w, "dbgCargo");
        // Checks the model's consistency when created and on the model's signals while the step
        // runs. In Warning mode a finding is logged and does not fail the test.
        QAbstractItemModelTester tester(g->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        QStringList headers;
        // Hidden columns keep their place in the model, so they have to be skipped here; the
        // visible headers are collected in model order.
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (!g->isColumnHidden(c))
                headers.append(g->model()->headerData(c, Qt::Horizontal).toString());
        // LSDJ1 was asked for, and it adds the retail price as the single price column among the
        // visible ones.
        EXPECT_EQ(headers,
                  (QStringList{QStringLiteral("编号"), QStringLiteral("品名"), QStringLiteral("单位"),
                               QStringLiteral("零售价"), QStringLiteral("规格型号")}));
        // The unit with the pieces it holds.
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (!g->isColumnHidden(c) && g->model()->headerData(c, Qt::Horizontal).toString() == u"单位")
                EXPECT_EQ(g->model()->index(0, c).data().toString(), QStringLiteral("件 1ｘ1"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // A full code also opens the window, even though it fits one item.
    QString codes = QStringLiteral("A100/01/S");
    EXPECT_FALSE(GetCargoID(0, -1, false, codes, QStringLiteral("LSDJ1")));
}

TEST_F(GoodsPicker, SelectByConditionReturnsTheRowOrNothing)
{
    // The grid's first column is the category name, the second the ID.
    WhenShown(QStringLiteral("TSELECT_ID_FRM"), [](QWidget *w) {
        QTableView *g = grid(w, "dbgCargo");
        EXPECT_EQ(columnTexts(g, 1), (QStringList{QStringLiteral("A100/01/M"), QStringLiteral("A100/01/S")}));
        // Row 1 is A100/01/S, as the check above has shown. Any column will do, since the row
        // decides the answer.
        g->setCurrentIndex(g->model()->index(1, 0));
        // Plain Enter confirms in this window, where the tests of TPickNoForm send Ctrl+Enter.
        pressEnter(g);
    });
    EXPECT_EQ(SHOW_SELECT_ID(QStringLiteral("WHERE A.ID LIKE 'A100/%'"), false), QStringLiteral("A100/01/S"));

    WhenShown(QStringLiteral("TSELECT_ID_FRM"), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // A null and an empty QString compare equal, so a cancel gives the same answer as a condition
    // that matches nothing.
    EXPECT_EQ(SHOW_SELECT_ID(QStringLiteral("WHERE A.ID LIKE 'A100/%'"), false), QString());

    // Nothing matches: no window, an empty answer.
    EXPECT_EQ(SHOW_SELECT_ID(QStringLiteral("WHERE A.ID = 'none'"), false), QString());
    // The condition does match a row, so the empty answer shows that the state of the goods counts
    // beside the caller's condition.
    EXPECT_EQ(SHOW_SELECT_ID(QStringLiteral("WHERE A.ID = 'C900/01/F'"), false), QString()) << "stopped goods";
}

TEST_F(GoodsPicker, TheRetailClientDoesNotShowTheWholesalePrice)
{
    for (const uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(mode);
        // The mode has to be in the session before the window is made, since the step looks at the
        // columns as first shown.
        UpdateSession([mode](SessionValues &s) { s.ClientMode = mode; });
        // Starts as false in each round, so a column found in mode 0 cannot carry over to mode 1.
        bool wholesale = false;
        WhenShown(QStringLiteral("TSELECT_ID_FRM"), [&](QWidget *w) {
            QTableView *g = grid(w, "dbgCargo");
            for (int c = 0; c < g->model()->columnCount(); ++c)
                if (!g->isColumnHidden(c)
                    && g->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("批发单价"))
                    wholesale = true;
            QTest::keyClick(w, Qt::Key_Escape);
        });
        SHOW_SELECT_ID(QStringLiteral("WHERE A.ID LIKE 'A100/%'"), false);
        // Mode 0 has to show the column and mode 1 has to leave it out.
        EXPECT_EQ(wholesale, mode == 0);
    }
    // SetUp does not set ClientMode, so without this line the tests that follow would run in mode
    // 1.
    UpdateSession([](SessionValues &s) { s.ClientMode = 0; });
}

TEST_F(GoodsPicker, StockShowsStoreAndLocationNames)
{
    // Locations are rows of ALLSTORE as well: A架 is number 2 under store 1, and a stock row points
    // to it through HW.
    quendix::test::Sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                                      " (0, 1, '总库', 1, -1), (0, 2, 'A架', 2, 1), (1, 1, '别家库', 1, -1)"));
    quendix::test::Sql(
        QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY) VALUES"
                       " (0, 1, 2, 'A100/01/S', 5), (0, 1, -1, 'A100/01/S', 3), (0, 9, 8, 'A100/01/S', 1),"
                       " (1, 1, -1, 'A100/01/S', 7)"));
    // Store, location and quantity of each row; a number without its row
    // shows as the number, the default location by its name.
    const QStringList expected{QStringLiteral("总库|默认货位|3"), QStringLiteral("总库|A架|5"), QStringLiteral("9|8|1"),
                               QStringLiteral("合计||9")};
    // IdColumn: where the goods picker's grid shows the ID.
    const auto stockRows = [](QWidget *w, int IdColumn) {
        // The box is ticked before the row is made current, and the stock grid is read after both.
        w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
        QTableView *g = grid(w, "dbgCargo");
        // The two pickers have the ID in different columns, which is why the caller passes the
        // number.
        const int row = static_cast<int>(columnTexts(g, IdColumn).indexOf(QStringLiteral("A100/01/S")));
        EXPECT_GE(row, 0);
        g->setCurrentIndex(g->model()->index(row, 0));
        QTableView *stock = grid(w, "wwDBGrid1");
        QStringList rows;
        int shownWidth = 0;
        // Adds up the widths of the visible columns; a sum above the viewport's width would mean
        // scrolling sideways to see the last ones.
        for (int c = 0; c < stock->model()->columnCount(); ++c)
            if (!stock->isColumnHidden(c))
                shownWidth += stock->columnWidth(c);
        // Every column is in sight, and every name fits its cell.
        EXPECT_LE(shownWidth, stock->viewport()->width());
        for (int r = 0; r < stock->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < stock->model()->columnCount(); ++c)
                if (!stock->isColumnHidden(c)) {
                    const QString text = stock->model()->data(stock->model()->index(r, c)).toString();
                    // The text has to leave at least 6 pixels of the column's width free.
                    EXPECT_LE(stock->fontMetrics().horizontalAdvance(text), stock->columnWidth(c) - 6)
                        << qPrintable(text);
                    cells.append(text);
                }
            rows.append(cells.join(u'|'));
        }
        // The footer under the stock.
        auto *footer = stock->parentWidget()->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1_FOOTER"));
        QStringList sums;
        // Without a footer the loop does not run, the last line stays empty and the comparison
        // with the expected rows fails. The blank middle cell gives the two bars in "合计||9".
        for (int c = 0; footer && c < footer->model()->columnCount(); ++c)
            if (!footer->isColumnHidden(c))
                sums.append(footer->model()->index(0, c).data().toString());
        rows.append(sums.join(u'|'));
        w->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(false);
        QTest::keyClick(w, Qt::Key_Escape);
        return rows;
    };
    QStringList shown;
    WhenShown(QStringLiteral("TSELECT_ID_FRM"), [&](QWidget *w) { shown = stockRows(w, 1); });
    SHOW_SELECT_ID(QStringLiteral("WHERE A.ID LIKE 'A100/%'"), false);
    // The sum is 3 + 5 + 1 = 9. The 7 pieces of company 1 are left out, as the session belongs to
    // company 0.
    EXPECT_EQ(shown, expected);

    // Emptied so that rows from the first picker cannot pass for those of the second.
    shown.clear();
    WhenShown(QStringLiteral("TPickNoForm"), [&](QWidget *w) { shown = stockRows(w, 0); });
    QString codes = QStringLiteral("A100");
    GetCargoID(0, -1, false, codes, QString());
    EXPECT_EQ(shown, expected);

    // The tables are shared with the other tests, so the stock and stores go again. A failed
    // EXPECT above does not skip this. The delete spares a row numbered -1, which this test did
    // not insert.
    quendix::test::Sql(QStringLiteral("DELETE FROM CURRENTS"));
    quendix::test::Sql(QStringLiteral("DELETE FROM ALLSTORE WHERE STORENO<>-1"));
}

TEST_F(PartnerPicker, SearchAndCompanyListNarrowThePartners)
{
    // The company list "-1" stands for all companies, while "1,3" leaves 103 and 104. "百" is found
    // in two names, "njsc" in a short name despite its case, and "10" in the numbers. 105 has
    // STATE 1 and appears in none of the results.
    struct Case {
        const char *corpNos;
        const char *search;
        const char *numbers; // joined by ","
    };
    const Case cases[] = {
        {"-1", "", "101,102,103,104"},
        {"0", "", "101,102"},
        {"1,3", "", "103,104"},
        {"-1", "百", "101,103"},
        {"-1", "njsc", "102"},
        {"-1", "10", "101,102,103,104"},
        {"-1", "ZZ", ""},
        // A lone "%" asks for every partner; within a text it is a "%".
        {"-1", "%", "101,102,103,104"},
        {"-1", "分%", "103"},
    };
    for (const Case &c : cases) {
        QStringList shown;
        WhenShown(QStringLiteral("TPickCustDlg"), [&](QWidget *w) {
            auto *search = w->findChild<QLineEdit *>(QStringLiteral("SearchEd"));
            search->setText(QString::fromUtf8(c.search));
            // The search is started with Enter, so the grid is read after the key and not right
            // after setText.
            pressEnter(search);
            shown = columnTexts(grid(w, "wwDBGrid1"));
            QTest::keyClick(w, Qt::Key_Escape);
        });
        // A number that belongs to no partner, to show that a cancel leaves the variable alone.
        int cust = 7;
        // The answer 2 means cancelled; a confirmed choice gives 1, as the next test shows.
        EXPECT_EQ(Show_CustSELECT(cust, 2, QLatin1String(c.corpNos)), 2);
        EXPECT_EQ(cust, 7);
        EXPECT_EQ(shown.join(u','), QString::fromUtf8(c.numbers)) << c.corpNos << " " << c.search;
    }
}

TEST_F(PartnerPicker, CategoryNodeAndConfirmation)
{
    WhenShown(QStringLiteral("TPickCustDlg"), [](QWidget *w) {
        auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
        const QList<QTreeWidgetItem *> found = tree->findItems(QStringLiteral("批发客户"), Qt::MatchRecursive);
        // An ASSERT leaves just the step. The window is then still open, so WhenShown reports it
        // and rejects it, and the picker call returns.
        ASSERT_EQ(found.size(), 1);
        tree->setCurrentItem(found.first()); // its sub-category 华东 holds 101 and 102
        QTableView *g = grid(w, "wwDBGrid1");
        EXPECT_EQ(columnTexts(g), (QStringList{QStringLiteral("101"), QStringLiteral("102")}));
        // Row 1 is partner 102.
        g->setCurrentIndex(g->model()->index(1, 1));
        pressEnter(g, Qt::ControlModifier);
    });
    int cust = -1;
    EXPECT_EQ(Show_CustSELECT(cust, 2, QStringLiteral("-1")), 1);
    EXPECT_EQ(cust, 102);

    WhenShown(QStringLiteral("TPickCustDlg"), [](QWidget *w) {
        // Type 0 lists the partners from KESH, where type 2 listed those from CUST.
        EXPECT_EQ(columnTexts(grid(w, "wwDBGrid1")), (QStringList{QStringLiteral("201"), QStringLiteral("202")}));
        // The suppliers' picker is its narrowest: the search box still has room.
        auto *search = w->findChild<QLineEdit *>(QStringLiteral("SearchEd"));
        EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
        // No row was picked, so OK takes the first one, 201.
        w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    });
    EXPECT_EQ(Show_CustSELECT(cust, 0, QStringLiteral("0")), 1);
    EXPECT_EQ(cust, 201);
}

TEST_F(PartnerPicker, ACompanyListThatIsNotNumbersIsRefused)
{
    // The list has to be numbers separated by commas. The exception comes in place of a window, so
    // no step is waiting.
    int cust = 0;
    EXPECT_THROW(Show_CustSELECT(cust, 2, QStringLiteral("0) OR (1=1")), Exception);
}

TEST_F(PartnerPicker, ListPickerByCondition)
{
    // Starts with a text so that the check below can tell an emptied variable from an untouched
    // one.
    QString numbers = QStringLiteral("old");
    // Nothing matches: no window, empty.
    EXPECT_EQ(SelectWldwCust(QStringLiteral("WHERE CUSTNO=999"), false, numbers), QString());
    EXPECT_EQ(numbers, QString());

    // One row still shows the window; Enter confirms it.
    WhenShown(QStringLiteral("TSELECT_Wldw_FRM"), [](QWidget *w) {
        QTableView *g = grid(w, "QOV_DBGRID1");
        EXPECT_EQ(columnTexts(g), QStringList{QStringLiteral("201")});
        pressEnter(g);
    });
    // The pattern fits SZML but not HZSC, which has the two letters the other way round. The
    // choice comes back both as the return value and in numbers.
    EXPECT_EQ(SelectWldwKesh(QStringLiteral("WHERE ZJM LIKE '%SZ%'"), false, numbers), QStringLiteral("201"));
    EXPECT_EQ(numbers, QStringLiteral("201"));

    WhenShown(QStringLiteral("TSELECT_Wldw_FRM"), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(SelectWldwCust(QStringLiteral("WHERE CORPNO=0"), false, numbers), QString());

    // Several marked rows come back joined by ",".
    WhenShown(QStringLiteral("TSELECT_Wldw_FRM"), [](QWidget *w) {
        QTableView *g = grid(w, "QOV_DBGRID1");
        g->selectAll();
        w->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    // The condition itself leaves out 105, whose STATE is 1, so selecting all rows marks two.
    EXPECT_EQ(SelectWldwCust(QStringLiteral("WHERE CORPNO=0 AND STATE=0"), true, numbers), QStringLiteral("101,102"));
}

TEST_F(ListPickers, SelectListReturnsNamesOfChosenLines)
{
    // Single: sorted by the whole line, shown by value, returned by name.
    WhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *w) {
        auto *list = w->findChild<QListWidget *>(QStringLiteral("SrcList"));
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("现金"));
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("支票")) << "preselected by name";
        // Row 2 of the sorted lines is "3=汇款", so the name that comes back is "3".
        list->setCurrentRow(2);
        pressEnter(list);
    });
    // Holds the options going in and the chosen names coming out. The lines are out of order on
    // purpose for the sorting check.
    QStringList all{QStringLiteral("3=汇款"), QStringLiteral("1=现金"), QStringLiteral("2=支票")};
    ASSERT_TRUE(GET_SELECT_LIST(QStringLiteral("方式"), all, {QStringLiteral("2")}, false));
    EXPECT_EQ(all, QStringList{QStringLiteral("3")});

    // Multi: tick all, untick all, tick two; order of the list.
    WhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *w) {
        auto *list = w->findChild<QListWidget *>(QStringLiteral("CheckListBox1"));
        EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
        // Beside 全选 全不选 unticks everything; 取消 alone closes.
        EXPECT_EQ(w->findChild<QPushButton *>(QStringLiteral("SpeedButton2"))->text(), QStringLiteral("全不选"));
        EXPECT_EQ(w->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->text(), QStringLiteral("取消"));
        w->findChild<QPushButton *>(QStringLiteral("SpeedButton1"))->click();
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        // Clears the ticks of the button before it, so what follows starts from an empty choice.
        w->findChild<QPushButton *>(QStringLiteral("SpeedButton2"))->click();
        // The third line is ticked before the first, yet the answer is "a" and then "c", as in the
        // list.
        list->item(2)->setCheckState(Qt::Checked);
        list->item(0)->setCheckState(Qt::Checked);
        w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    });
    // "a" has no "=", and the whole line then serves as its name.
    all = QStringList{QStringLiteral("a"), QStringLiteral("b=B"), QStringLiteral("c=C")};
    ASSERT_TRUE(GET_SELECT_LIST(QString(), all, {QStringLiteral("b")}, true));
    EXPECT_EQ(all, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    WhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    all = QStringList{QStringLiteral("x")};
    EXPECT_FALSE(GET_SELECT_LIST(QString(), all, {}, false));
    EXPECT_EQ(all, QStringList{QStringLiteral("x")});
}

TEST_F(ListPickers, SelectGroupPreselectsTheMarkedOption)
{
    StringObjectList items;
    items.Add(QStringLiteral("一"));
    items.Add(QStringLiteral("二"));
    // The 1 given with the third item marks it as preselected, so Enter alone answers with its
    // index, 2.
    items.Add(QStringLiteral("三"), 1);
    WhenShown(QStringLiteral("TFRM_SELECT_GROUP"), [](QWidget *w) { pressEnter(w); });
    EXPECT_EQ(SHOW_SELECT_GROUP(QStringLiteral("选"), items), 2);
    WhenShown(QStringLiteral("TFRM_SELECT_GROUP"), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // -1 stands for a cancel, as 0 is the index of the first option.
    EXPECT_EQ(SHOW_SELECT_GROUP(QStringLiteral("选"), items), -1);
    try {
        // An empty list raises the error before a window opens, so no step is registered.
        SHOW_SELECT_GROUP(QString(), StringObjectList());
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("调用选择窗体出错，没有项目！"));
    }
}

TEST_F(TreePickers, CategoriesCompaniesAndPersons)
{
    // Customer categories: preselected "1" (with a sub-category) comes back alone.
    WhenShown(QStringLiteral("TFRM_XZFL"), [](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("选择客户分类"));
        // Confirms the preselection untouched. The answer is "1" and not "1,2", so a chosen parent
        // does not bring in its sub-category by itself.
        w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    });
    QString names;
    QString numbers = QStringLiteral("1");
    ASSERT_TRUE(SELECT_KHFL(names, numbers));
    EXPECT_EQ(names, QStringLiteral("批发客户"));
    EXPECT_EQ(numbers, QStringLiteral("1"));

    // Goods categories, single: the root gives all; cancel keeps the texts.
    WhenShown(QStringLiteral("TFRM_XZFL"), [](QWidget *w) {
        auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
        // value(0) gives null when the name is not found, where first() would need a list with
        // something in it.
        tree->setCurrentItem(tree->findItems(QStringLiteral("衬衫"), Qt::MatchRecursive).value(0));
        pressEnter(tree);
    });
    names.clear();
    numbers.clear();
    ASSERT_TRUE(SELECT_SPFL(QStringLiteral("选择商品分类"), false, names, numbers));
    EXPECT_EQ(names + u'|' + numbers, QStringLiteral("衬衫|11"));
    WhenShown(QStringLiteral("TFRM_XZFL"), [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    // names and numbers still hold the last answer, which the cancel has to leave in place.
    EXPECT_FALSE(SELECT_SPFL(QStringLiteral("x"), false, names, numbers));
    EXPECT_EQ(names + u'|' + numbers, QStringLiteral("衬衫|11"));

    // Companies, several: every one ticked gives all, two of three their list.
    WhenShown(QStringLiteral("TFRM_XZFL"), [](QWidget *w) {
        // Ticks all companies, which come back as the one entry 所有 with -1 and not as a list of
        // numbers.
        w->findChild<QPushButton *>(QStringLiteral("SpeedButton1"))->click();
        w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
    });
    ASSERT_TRUE(SELECT_Corp(QStringLiteral("公司"), true, names, numbers));
    EXPECT_EQ(names + u'|' + numbers, QStringLiteral("所有|-1"));
    WhenShown(QStringLiteral("TFRM_XZFL"),
              [](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
    // Set again because the call before left "-1" here. The names of that call are still in place
    // and have to be replaced.
    numbers = QStringLiteral("1,3");
    ASSERT_TRUE(SELECT_Corp(QStringLiteral("公司"), true, names, numbers));
    EXPECT_EQ(numbers, QStringLiteral("1,3"));
    EXPECT_EQ(names, QStringLiteral("上海分公司,北京分公司"));

    // Persons: nobody holds the salesperson right, so only the administrator.
    WhenShown(QStringLiteral("TFRM_XZFL"),
              [](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
    // 99 is not among the persons on offer, so the answer cannot simply be the text that went in.
    numbers = QStringLiteral("99");
    ASSERT_TRUE(SELECT_Person(QStringLiteral("0,1"), names, numbers));
    EXPECT_EQ(names + u'|' + numbers, QStringLiteral("系统管理员|1"));
    // A company list is whole numbers and nothing else, an empty part neither.
    for (const char *bad : {"0 OR 1=1", "1,", "1,,2", ""}) {
        // Stays empty if nothing is thrown, so a list accepted by mistake fails the comparison
        // below.
        QString error;
        try {
            SELECT_Person(QString::fromUtf8(bad), names, numbers);
        } catch (const Exception &e) {
            error = e.message();
        }
        EXPECT_EQ(error, QStringLiteral("公司编号不正确：") + QString::fromUtf8(bad)) << bad;
    }
}

namespace {

// Clicks the tick box of the node with Text.
void clickBox(QWidget *Picker, const QString &Text)
{
    auto *tree = Picker->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
    // MatchExactly keeps a node whose text merely contains Text from being clicked.
    QTreeWidgetItem *node = tree->findItems(Text, Qt::MatchRecursive | Qt::MatchExactly).value(0);
    ASSERT_NE(node, nullptr) << qPrintable(Text);
    // The box is clicked at its place in the viewport. An empty rectangle means there is no box to
    // hit, and the helper stops before the click.
    const QRect box = NodeCheckTree::NodeCheckRect(tree, node);
    ASSERT_FALSE(box.isEmpty()) << qPrintable(Text);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

// The texts of a node's children, in their order.
QStringList childTexts(const QTreeWidgetItem *Node)
{
    // Takes the direct children alone, so deeper levels do not mix into the order being checked.
    QStringList texts;
    for (int i = 0; i < Node->childCount(); ++i)
        texts << Node->child(i)->text(0);
    return texts;
}

} // namespace

// A click on a category with sub-categories picks it alone, the next one
// its whole branch, the next one nothing; its parents follow.
TEST_F(TreePickers, ClicksOnACategoryCycleFromAloneToBranchToNone)
{
    // In the states 1 is unticked, 2 is ticked and 3 is in between. One click makes 服装 a 3 while
    // 衬衫 stays 1, and 10 is still returned. The 3 on 所有 follows from the nodes below it and adds
    // nothing to the answer. With two clicks all nodes are 2, which gives -1.
    const struct {
        int clicks;
        const char *states;
        const char *result;
    } cases[] = {
        {1, "所有=3 服装=3 衬衫=1 鞋=2", "服装,鞋|10,20"},
        {2, "所有=2 服装=2 衬衫=2 鞋=2", "所有|-1"},
        {3, "所有=3 服装=1 衬衫=1 鞋=2", "鞋|20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clicks);
        QStringList states;
        WhenShown(QStringLiteral("TFRM_XZFL"), [&](QWidget *w) {
            for (int i = 0; i < c.clicks; ++i)
                clickBox(w, QStringLiteral("服装"));
            auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
            // Visits a parent before its children and siblings in order, which is the order of the
            // expected states.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                states << (*it)->text(0) + u'=' + QString::number(NodeCheckTree::GetNodeCheckState(*it));
            // The states are read before OK, while the tree still exists.
            w->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        QString names;
        // Preselects 鞋, which is why it is ticked in all three cases. Set in each round, because
        // the call overwrites it.
        QString numbers = QStringLiteral("20");
        ASSERT_TRUE(SELECT_SPFL(QStringLiteral("选择商品分类"), true, names, numbers));
        EXPECT_EQ(names + u'|' + numbers, QString::fromUtf8(c.result));
        EXPECT_EQ(states.join(u' '), QString::fromUtf8(c.states));
    }
}

// Each level is in the order of the user's language, whatever the case.
TEST_F(TreePickers, CategoriesAreSortedIgnoringCase)
{
    // By character code "B" comes before "a", and CATNO and TREENO put them in that order too, so
    // just a sort that ignores case gives the expected list.
    quendix::test::Sql(QStringLiteral("INSERT INTO CUSTCAT (CATNO, DESCRIPTION, UP_NO, TREENO, CUST_TYPE) VALUES "
                                      "(5, 'B面料', -1, 4, 0), (6, 'a辅料', -1, 5, 0)"));
    QStringList order;
    WhenShown(QStringLiteral("TFRM_XZFL"), [&](QWidget *w) {
        // The categories hang below a single root node, so the first level is the root's children.
        order = childTexts(w->findChild<QTreeWidget *>(QStringLiteral("TreeView1"))->topLevelItem(0));
        w->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click();
    });
    QString names;
    QString numbers;
    EXPECT_FALSE(SELECT_GYSFL(names, numbers));
    // Removed before the order is compared, so the other tests find the supplier categories as
    // they were.
    quendix::test::Sql(QStringLiteral("DELETE FROM CUSTCAT WHERE CATNO IN (5,6)"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("a辅料"), QStringLiteral("B面料"), QStringLiteral("面料供应商")}));
}
