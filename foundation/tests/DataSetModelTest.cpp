/*
 * Drives a table model and its dataset from both sides and checks that they agree. Edits through
 * the model must pass through the dataset's posting rules and change log, while rows added,
 * edited, deleted or closed on the dataset must show in the model at once. The steps build on each
 * other, so the row numbers used later depend on the earlier deletes and appends.
 */
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/tests/DataSetFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quendix;
using namespace quendix::testing;

namespace {

TEST(DataSetModel, ShowsAndEditsThroughTheDataSet)
{
    ClientDataSet ds;
    DefineLines(ds);
    DataSetModel model(ds);
    // Attached while the dataset is still empty, so each later row change passes under the tester,
    // which aborts the run on a breach of the Qt model contract.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    AddLine(ds, QStringLiteral("A1"), QStringLiteral("衬衫"), 1, "1234.5");
    AddLine(ds, QStringLiteral("B2"), QStringLiteral("裤子"), 2, "20");
    ds.MergeChangeLog();
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("款号"));
    // QUANTITY has no display label, so the header falls back to the field name.
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("QUANTITY"));
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QStringLiteral("1,234.50"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("裤子"));

    // An edit is an Edit/Post of the dataset and lands in the change log.
    ASSERT_TRUE(model.setData(model.index(1, 2), 7));
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("7"));
    EXPECT_EQ(ds.ChangeCount(), 1);

    // A rule that refuses the post refuses the edit.
    ds.BeforePost = [](ClientDataSet &d) {
        // The rule stays installed for the rest of the test. C3 passes it with quantity 3, and the
        // unposted rows below are cancelled before it could run.
        if (d.FieldByName(u"QUANTITY").AsInteger() == 0)
            throw Exception(QStringLiteral("对不起,数量不能为0"));
    };
    QSignalSpy failed(&model, &DataSetModel::editFailed);
    EXPECT_FALSE(model.setData(model.index(0, 2), 0));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("对不起,数量不能为0"));
    // The refused 0 must not linger: the cell shows 1 again and the dataset has left edit mode.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("1"));
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);

    // Rows that come and go, hidden fields, a pending edit shown as typed.
    ds.Last();
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 1);
    ds.First();
    ds.Edit();
    ds.FieldByName(u"NAME").SetAsString(QStringLiteral("改"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("改"));
    ds.Cancel();

    // A row being appended or inserted shows over none of the rows there.
    AddLine(ds, QStringLiteral("C3"), QStringLiteral("帽子"), 3, "5");
    // Append opens the new row at the end, Insert at the current first row. The second case is the
    // tricky one, because the cursor then stands where row 0 is shown, which must still read 衬衫.
    for (const bool before : {false, true}) {
        ds.First();
        if (before)
            ds.Insert();
        else
            ds.Append();
        ds.FieldByName(u"NAME").SetAsString(QStringLiteral("新"));
        EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("衬衫")) << before;
        EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("帽子")) << before;
        ds.Cancel();
    }
    ds.Close();
    // The model outlives the open dataset and must report no rows instead of stale ones.
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
