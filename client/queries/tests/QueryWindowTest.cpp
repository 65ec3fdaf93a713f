/*
 * Drives real query windows against a test server and checks what their widgets show. The
 * fixture's open() takes "Name=value" strings that choose the query and fill its conditions, and
 * the returned pointer is asserted before use. A run loads the rows into Items(), and the level
 * views, footers, size grid and charts are then read against known quantities. Steps for a dialog
 * are registered with WhenShown before the action that opens it, and messages are read back from
 * m_prompts. Data and rights live on a server shared between cases, so a case that removes a right
 * puts it back.
 */
#include "client/queries/QueryBandedHeader.h"
#include "client/queries/QueryChartPages.h"
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/tests/QueryWindowFixture.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/queries/TQueryPublicFrmClass.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "server/tests/TestServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <algorithm>

// The query window's core: opening on its presets, runs and their sums, the
// rights, the views' order, 查找, the size grid and its layout file, charts.

using namespace quendix;
using quendix::test::QueryWindow;
using quendix::test::Sql;
using quendix::test::WhenShown;

TEST_F(QueryWindow, OpensWithThePresetsRunsAndSumsInTheFooter)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL"), QStringLiteral("DAY=MAX"),
                               QStringLiteral("KIND_VALUE.ItemIndex=2"), QStringLiteral("KIND2_VALUE.Text=Y")});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("库存明细"));
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"))->text(), QStringLiteral("K"));
    // NOTE_VALUE is not among the parameters, so its x does not come from the caller.
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("NOTE_VALUE"))->text(), QStringLiteral("x"));
    // ALL and MAX are words, not dates: ALL puts 2000-01-01 in the first date box of RQ, and MAX
    // puts 2040-12-31 in DAY.
    EXPECT_EQ(w->findChild<QDateEdit *>(QStringLiteral("RQ_VALUE1"))->date(), QDate(2000, 1, 1));
    EXPECT_EQ(w->findChild<QDateEdit *>(QStringLiteral("DAY_VALUE"))->date(), QDate(2040, 12, 31));
    // ItemIndex counts from 0, so 2 is the third entry.
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("KIND_VALUE"))->currentText(), QStringLiteral("C"));
    // The preset Y ends on the entry displayed as 乙, so a Text preset for a combo box need not be
    // the caption on display.
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("KIND2_VALUE"))->currentText(), QStringLiteral("乙"));
    // Ran: four rows, grouped into three (style, store) rows shown first.
    EXPECT_EQ(w->Items().RecordCount(), 4);
    EXPECT_EQ(w->CurrentLevel(), TQueryPublicFrm::DataLevel);
    ASSERT_EQ(w->View(TQueryPublicFrm::DataLevel)->model()->rowCount(), 3);
    EXPECT_EQ(cell(*w, TQueryPublicFrm::DataLevel, 0, 0), QStringLiteral("K1"));
    // The footers sum all four records, not just the grouped rows: K1/01 gives 1 + 2, K1/02 gives
    // 3 and K2 gives 4, which makes 10.
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DataLevel, QStringLiteral("QTY")), QStringLiteral("10"));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("COST")), QStringLiteral("100.00"));
    // The status label counts the rows of the current view, so it says 3 although four records
    // were loaded.
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("StatusCount"))->text(), QStringLiteral("3"));

    // A typed condition changes the next run.
    QLineEdit *id = w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"));
    // The preset K is still in the box; without clearing it the keys would be added to it instead
    // of replacing it.
    id->clear();
    QTest::keyClicks(id, QStringLiteral("K1/01"));
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("QueryButton")), Qt::LeftButton);
    EXPECT_EQ(w->Items().RecordCount(), 2);
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("QTY")), QStringLiteral("3"));
}

// Checks the two ways in for a user who may not see costs: Execute must throw before a window
// opens, and FillDataSet must deliver rows with the cost blanked.
TEST_F(QueryWindow, RefusesAUserWithoutTheQuerysRightAndFillsADataSetWithoutAWindow)
{
    asCostlessUser();
    test::SharedTestServer().ExecuteAsOwner(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 5 AND ID = 2996"));
    // The rights are loaded after the delete, so that the check in Execute works without the entry
    // for 2996.
    LoadUserRights(5);
    try {
        FindQovForm(2000)->Execute({QStringLiteral("QueryId=2996"), QStringLiteral("Show=1")});
        ADD_FAILURE() << "opened";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有执行“明细”的权限"));
    }
    // The server is shared, so the deleted right goes back for the cases that follow.
    test::SharedTestServer().ExecuteAsOwner(
        QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (5, 2996, -1)"));
    ClientDataSet rows;
    // FillDataSet takes the same parameter strings as a window but puts the result into the
    // caller's data set.
    TQueryPublicFrmClass::FillDataSet(
        {QStringLiteral("QueryId=2995"), QStringLiteral("ID_VALUE.Text=K2"), QStringLiteral("RQ=ALL")}, rows);
    ASSERT_EQ(rows.RecordCount(), 1);
    // COST is still a field of the result, but null for this user, while QTY keeps its value.
    EXPECT_TRUE(rows.FieldByName(u"COST").IsNull());
    EXPECT_EQ(rows.FieldByName(u"QTY").AsInteger(), 4);
}

TEST_F(QueryWindow, SizeGridAndLayoutFile)
{
    // Both size tables are emptied first, so that S and M are the only sizes and their CM_INDEX
    // settles which column comes first.
    Sql(QStringLiteral("DELETE FROM CM_C_ITEM"));
    Sql(QStringLiteral("DELETE FROM CM_C_ORDER"));
    Sql(QStringLiteral("INSERT INTO CM_C_ORDER (C_NAME) VALUES ('上衣')"));
    Sql(QStringLiteral("INSERT INTO CM_C_ITEM (C_NAME, CM_ID, CM_INDEX) VALUES ('上衣', 'S', 1), ('上衣', 'M', 2)"));
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->BuildSizeGrid({QStringLiteral("QTY"), {}, {}}, true);
    ClientDataSet &grid = w->SizeGrid();
    // (K1, 01, S1), (K1, 02, S2), (K2, 01, S1)
    ASSERT_EQ(grid.RecordCount(), 3);
    // Locate also moves the cursor, so the reads below come from the K1/01 row: 1 piece of the
    // first size, 2 of the second, 3 in total.
    ASSERT_TRUE(
        grid.Locate(QStringLiteral("ID;DTL_YS"), {Variant(QStringLiteral("K1")), Variant(QStringLiteral("01"))}));
    EXPECT_EQ(grid.FieldByName(u"DTL_CM0").AsInteger(), 1);
    EXPECT_EQ(grid.FieldByName(u"DTL_CM1").AsInteger(), 2);
    EXPECT_EQ(grid.FieldByName(u"QTY").AsInteger(), 3);
    // The cast is unchecked and relies on the size view having a QueryBandedHeader. Section 3 is
    // the first size column, with the size caption under its band; the fallback to 0 keeps the
    // index in range when there are fewer sections.
    auto *header = static_cast<QueryBandedHeader *>(w->View(TQueryPublicFrm::SizeLevel)->horizontalHeader());
    EXPECT_EQ(header->Captions(header->count() > 3 ? 3 : 0),
              (QStringList{QStringLiteral("数量"), QStringLiteral("S")}));
    // A new run never shows the old grid.
    w->RunQuery();
    // grid is a reference to the window's own data set, so this sees the state the run has left it
    // in: closed.
    EXPECT_FALSE(grid.Active());

    QTableView *detail = w->View(TQueryPublicFrm::DetailLevel);
    // Widths go by logical column while moveSection takes visual positions, so logical column 2
    // now stands first and column 1 keeps its width of 133.
    detail->setColumnWidth(1, 133);
    detail->horizontalHeader()->moveSection(2, 0);
    // The path is fetched while the window is open, since w is not used again after close().
    // Closing is what writes the file.
    const QString file = w->LayoutFile();
    w->close();
    QApplication::processEvents();
    ASSERT_TRUE(QFile::exists(file));
    TQueryPublicFrm *again = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1")});
    ASSERT_NE(again, nullptr);
    QTableView *view = again->View(TQueryPublicFrm::DetailLevel);
    EXPECT_EQ(view->columnWidth(1), 133);
    EXPECT_EQ(view->horizontalHeader()->logicalIndex(0), 2);
    // The reset acts on the open view at once: column 1 returns to 60 and logical column 0 to the
    // first place.
    again->RestoreDefaultLayout();
    EXPECT_EQ(view->columnWidth(1), 60);
    EXPECT_EQ(view->horizontalHeader()->logicalIndex(0), 0);
}

// 明细 shows the rows in the server's order until the user sorts by a title.
TEST_F(QueryWindow, TheDetailViewKeepsTheServersOrderUntilSorted)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    // Qt sorts by the header's current section as soon as sorting is enabled, so a sortable view
    // could reorder its rows before the user clicks anything. The first comparison below catches
    // that.
    ASSERT_TRUE(view->isSortingEnabled());
    ClientDataSet &items = w->Items();
    ASSERT_GT(items.RecordCount(), 2);
    QStringList served;
    for (items.First(); !items.Eof(); items.Next())
        served.append(items.FieldByName(u"ID").AsString());
    // Reads through the view's model rather than the data set, and does so anew at each call, so
    // it gives the order on display before and after the sort.
    const auto shown = [&] {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.append(cell(*w, TQueryPublicFrm::DetailLevel, r, 0));
        return out;
    };
    EXPECT_EQ(shown(), served);
    view->sortByColumn(0, Qt::DescendingOrder);
    QStringList descending = served;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    EXPECT_EQ(shown(), descending);
}

TEST_F(QueryWindow, ChartsDrawAsManyRowsAsTheEditorSays)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=0")});
    ASSERT_NE(w, nullptr);
    // No rows: back to the data page.
    w->Pages().setCurrentIndex(4);
    // Page 0 holds the data and pages 1 to 7 the charts; with no rows the switch to 4 is turned
    // back and an error is shown.
    EXPECT_EQ(w->Pages().currentIndex(), 0);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error),
              QStringLiteral("您没有执行查询或者数据为空，不能查看图表！"));
    w->Query().Conditions().Value(QStringLiteral("ROWS_VALUE"))->SetText(QStringLiteral("100"));
    w->RunQuery();
    // The run yields 100 rows, so the 30 points on each page come from the row limit and not from
    // a lack of data.
    for (int page = 1; page <= 7; ++page) {
        w->Pages().setCurrentIndex(page);
        ASSERT_EQ(w->Pages().currentIndex(), page);
        EXPECT_EQ(w->Charts().PointCount(), 30) << page;
    }
    // Changing the limit redraws the chart on show without another run; 40 is still below the 100
    // rows.
    w->findChild<QSpinBox *>(QStringLiteral("ChartRowCount"))->setValue(40);
    EXPECT_EQ(w->Charts().PointCount(), 40);
}

// A query without size columns opens on its rows without a word; a run that
// fails leaves no rows of the run before it.
TEST_F(QueryWindow, OpensQuietlyAndAFailedRunLeavesEmptyViews)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2997"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ROWS_VALUE.Text=3")});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << m_prompts->askedTexts().join(u'|').toStdString();
    EXPECT_EQ(w->CurrentLevel(), TQueryPublicFrm::DetailLevel);
    ASSERT_EQ(w->View(TQueryPublicFrm::DetailLevel)->model()->rowCount(), 3);
    // The run before left three rows, so stale ones would show up in the counts below. The text x
    // makes the run throw to its caller.
    w->Query().Conditions().Value(QStringLiteral("ROWS_VALUE"))->SetText(QStringLiteral("x"));
    EXPECT_THROW(w->RunQuery(), Exception);
    EXPECT_EQ(w->Items().RecordCount(), 0);
    EXPECT_EQ(w->View(TQueryPublicFrm::DetailLevel)->model()->rowCount(), 0);
}

// Ctrl+F finds a goods code in the view that is current: 明细, or 数据 with
// its style rows; in 二维 there is no 查找. (Goods codes are character
// columns: the dialog leaves memo columns out.)
TEST_F(QueryWindow, FindLocatesAGoodsCodeInTheDetailAndDataViews)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    // Makes level L current, searches for Code in the goods column and returns the first column of
    // the row the search stopped on, or an empty string if no row is current.
    const auto find = [&](TQueryPublicFrm::Level L, const QString &Code) {
        w->SetCurrentLevel(L);
        QTableView *view = w->View(L);
        view->setFocus();
        QString title;
        // This must be registered before Ctrl+F. It fills title by reference, so a dialog that
        // never opened leaves title empty and fails the check after the key press.
        WhenShown(QStringLiteral("FrmCxLocateDlg"), [&](QWidget *d) {
            // The goods column, wherever the saved layout put it.
            auto *fields = d->findChild<QComboBox *>(QStringLiteral("cbFields"));
            const int goods = fields->findText(QStringLiteral("商品"));
            fields->setCurrentIndex(goods);
            // Qt emits activated only when a user picks an entry, not from setCurrentIndex, so the
            // signal is sent by hand.
            Q_EMIT fields->activated(goods);
            title = fields->currentText();
            d->findChild<QLineEdit *>(QStringLiteral("edValue"))->setText(Code);
            d->findChild<QPushButton *>(QStringLiteral("btNext"))->click();
            d->findChild<QPushButton *>(QStringLiteral("btClose"))->click();
        });
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(title, QStringLiteral("商品"));
        const QModelIndex at = view->currentIndex();
        return at.isValid() ? view->model()->index(at.row(), 0).data().toString() : QString();
    };
    // The search accepts part of a value: K1/02 stops on K1/02/S.
    EXPECT_EQ(find(TQueryPublicFrm::DetailLevel, QStringLiteral("K1/02")), QStringLiteral("K1/02/S"));
    EXPECT_EQ(find(TQueryPublicFrm::DataLevel, QStringLiteral("K2")), QStringLiteral("K2"));

    QAction *findAction = nullptr;
    for (QAction *a : w->findChild<QMenu *>(QStringLiteral("POPUPMENU"))->actions()) {
        if (a->text() == QStringLiteral("查找"))
            findAction = a;
    }
    ASSERT_NE(findAction, nullptr);
    EXPECT_TRUE(findAction->isVisible());
    // Going to the size level opens a settings dialog, so its acceptance is arranged before the
    // switch.
    WhenShown(QStringLiteral("FrmVqgeSet"), [](QWidget *d) { static_cast<QDialog *>(d)->accept(); });
    w->SetCurrentLevel(TQueryPublicFrm::SizeLevel);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::SizeLevel);
    EXPECT_FALSE(findAction->isVisible());
}
