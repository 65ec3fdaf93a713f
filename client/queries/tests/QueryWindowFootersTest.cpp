/*
 * Opens query windows through the fixture, acts on their widgets as a user would and compares what
 * view and footer then show with literal values. The first test compares screen positions, the
 * second contents. The second is one sequence in which each step builds on the state before it:
 * grouping, then a filter on the grouped rows, then the group removed with the filter still on,
 * then the filter off. The expected rows include the headings and footers that grouping adds,
 * because these are rows of the view's model too.
 */
#include "client/queries/QueryFilterBar.h"
#include "client/queries/QueryGroupBox.h"
#include "client/queries/tests/QueryWindowFixture.h"
#include "client/queries/TQueryPublicFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

// The query window's footers and groups: sums under their columns, grouping
// with group footers and the filter row.

using namespace quendix;
using quendix::test::QueryWindow;

namespace {

// Flattens a model into one string a row so that a whole layout compares in one go. Empty cells
// keep their place between the bars, so a heading that fills only the first of four columns ends
// in "|||". Hidden columns are included, since the model is read and not the view.
QStringList rowsOf(const QAbstractItemModel &Model)
{
    QStringList rows;
    for (int r = 0; r < Model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < Model.columnCount(); ++c)
            cells.append(Model.index(r, c).data().toString());
        rows.append(cells.join(u'|'));
    }
    return rows;
}

} // namespace

// Each sum stands under its column whatever the width of the row numbers.
TEST_F(QueryWindow, FooterCellsStandUnderTheirColumns)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->SetCurrentLevel(TQueryPublicFrm::DetailLevel);
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    // The footer is a table of its own, found under the view's parent by the view's object name
    // with "_Footer" added.
    auto *footer = view->parentWidget()->findChild<QTableWidget *>(view->objectName() + QStringLiteral("_Footer"));
    ASSERT_NE(footer, nullptr);
    ASSERT_GT(view->model()->rowCount(), 0);
    // Runs the event loop until the footer is shown, because the positions compared below mean
    // little before the widgets are laid out.
    QTRY_VERIFY(footer->isVisible());
    ASSERT_TRUE(footer->isVisible());
    int sums = 0;
    for (int c = 0; c < footer->columnCount(); ++c) {
        const QTableWidgetItem *item = footer->item(0, c);
        // A column without a sum has no item, and a hidden one has no place on the screen to
        // compare with.
        if (!item || view->isColumnHidden(c))
            continue;
        ++sums;
        // View and footer are separate widgets with separate origins, so both corners are taken to
        // screen coordinates. Compared within their own viewports they could agree while the row
        // numbers push one of them sideways.
        const QPoint cell = view->viewport()->mapToGlobal(view->visualRect(view->model()->index(0, c)).topLeft());
        const QPoint sum = footer->viewport()->mapToGlobal(footer->visualItemRect(item).topLeft());
        EXPECT_EQ(sum.x(), cell.x()) << item->text().toStdString();
    }
    // Without this the test would pass when the loop skipped every column.
    EXPECT_GT(sums, 0);
}

// A column title dropped into the group-by box groups the rows: a group row
// with its count, the group's rows, a footer with its sums. The filter row
// narrows every sum; hiding the box ungroups.
TEST_F(QueryWindow, GroupsByPartnerWithGroupFootersAndFiltersByColumn)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2994"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1")});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->CurrentLevel(), TQueryPublicFrm::DetailLevel);
    QTableView *view = w->View(TQueryPublicFrm::DetailLevel);
    EXPECT_TRUE(view->toolTip().contains(QStringLiteral("在标题点击鼠标右键可以进行分组")));
    QueryGroupBox *box = w->GroupBox(TQueryPublicFrm::DetailLevel);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isVisible());
    w->findChild<QCheckBox *>(QStringLiteral("GroupCheck"))->setChecked(true);
    ASSERT_TRUE(box->isVisible());

    // The drag is played by hand: the field name travels as bytes under the box's own MIME type,
    // and the enter event has to be accepted before the drop is sent. sendEvent returns after
    // delivery, so the mime data on the stack outlives both events.
    QMimeData mime;
    mime.setData(QLatin1String(QueryGroupBox::MimeType), QByteArrayLiteral("CUSTNO"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    EXPECT_EQ(box->Fields(), QStringList{QStringLiteral("CUSTNO")});

    // Groups in the order of their values, each row where the result had it.
    EXPECT_EQ(rowsOf(*view->model()),
              (QStringList{QStringLiteral("往来单位：丙公司  记录行:1|||"), QStringLiteral("丙公司|K1/02/S|4|1.00"),
                           QStringLiteral("||4|1.00"), QStringLiteral("往来单位：乙公司  记录行:2|||"),
                           QStringLiteral("乙公司|K1/01/M|2|20.50"), QStringLiteral("乙公司|K2/02/M|5|2.00"),
                           QStringLiteral("||7|22.50"), QStringLiteral("往来单位：甲公司  记录行:2|||"),
                           QStringLiteral("甲公司|K1/01/S|1|10.00"), QStringLiteral("甲公司|K2/01/S|3|30.25"),
                           QStringLiteral("||4|40.25")}));
    // The result rows alone are added: 1.00 + 20.50 + 2.00 + 10.00 + 30.25 = 63.75. The group
    // footers in the same model must not be counted again.
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("63.75"));
    // A click on a group row runs nothing; the status counts result rows.
    w->ClickCell(TQueryPublicFrm::DetailLevel, 0, 0);
    // The model holds 11 rows here: five of the result, three headings and three footers.
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("StatusCount"))->text(), QStringLiteral("5"));

    w->findChild<QCheckBox *>(QStringLiteral("FilterCheck"))->setChecked(true);
    QueryFilterBar &filter = w->Filter(TQueryPublicFrm::DetailLevel);
    ASSERT_TRUE(filter.Row()->isVisible());
    ASSERT_NE(filter.Row()->cellWidget(0, 3), nullptr);
    // Amounts 1.00 and 2.00 fail ">5". The first was the only row of 丙公司, so that group goes with
    // its heading and footer. "k*" drops nothing and shows that case is ignored.
    filter.SetFilter(3, QStringLiteral(">5"));
    filter.SetFilter(1, QStringLiteral("k*"));
    EXPECT_EQ(rowsOf(*view->model()),
              (QStringList{QStringLiteral("往来单位：乙公司  记录行:1|||"), QStringLiteral("乙公司|K1/01/M|2|20.50"),
                           QStringLiteral("||2|20.50"), QStringLiteral("往来单位：甲公司  记录行:2|||"),
                           QStringLiteral("甲公司|K1/01/S|1|10.00"), QStringLiteral("甲公司|K2/01/S|3|30.25"),
                           QStringLiteral("||4|40.25")}));
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("60.75"));
    // The text follows the order of the columns and not the order of the calls: column 3 was set
    // first but stands second.
    EXPECT_EQ(filter.Text(), QStringLiteral("商品 k* 并且 金额 >5"));
    EXPECT_EQ(filter.Box()->findChild<QLabel *>(QStringLiteral("FilterText"))->text(), filter.Text());

    // Ungrouping leaves the filter on, so the three rows that passed it remain without headings
    // and footers. Unchecking the filter then brings back all five rows and the full sum.
    w->findChild<QCheckBox *>(QStringLiteral("GroupCheck"))->setChecked(false);
    EXPECT_EQ(view->model()->rowCount(), 3);
    w->findChild<QCheckBox *>(QStringLiteral("FilterCheck"))->setChecked(false);
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_EQ(w->FooterText(TQueryPublicFrm::DetailLevel, QStringLiteral("AMOUNT")), QStringLiteral("63.75"));
}
