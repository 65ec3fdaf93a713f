/*
 * Exercises ClientDataSet through the work a client does with it: moving the cursor, editing,
 * ordering, filtering and sending changes. The tests of the fixture start from the same three
 * merged rows, so the change log is empty and a test counts only its own changes. Edits go through
 * Edit, Insert or Append and then Post; what was posted is read back from the rows, or decoded
 * from Delta into a DeltaPacket to see old and new values. Several steps depend on where the
 * previous call left the cursor, so their order matters.
 */
#include "foundation/ClientDataSet.h"
#include "foundation/DeltaPacket.h"
#include "foundation/Exception.h"
#include "foundation/PendingInput.h"
#include "foundation/tests/DataSetFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace quendix;
using namespace quendix::testing;

namespace {

// GoogleTest builds a new fixture for each test, so rows, indexes, filters and event handlers set
// on ds in one test do not reach the next.
class DataSetTest : public ::testing::Test
{
protected:
    // MergeChangeLog turns the three inserts into the original state; without it they would count
    // as changes and CancelUpdates would have no rows to return to. The IDs mix upper and lower
    // case on purpose of comparison: the Locate and index tests need it to tell exact matching
    // from matching without case.
    void SetUp() override
    {
        DefineLines(ds);
        AddLine(ds, QStringLiteral("A1"), QStringLiteral("衬衫"), 1, "10.5");
        AddLine(ds, QStringLiteral("b2"), QStringLiteral("裤子"), 2, "20");
        AddLine(ds, QStringLiteral("C3"), QStringLiteral("外套"), 3, "30.25");
        ds.MergeChangeLog();
        ds.First();
    }

    // Returns the text of the Exception that f throws, so a test can compare the wording. A call
    // that goes through gives "<no error>", which fails such a comparison visibly; exceptions of
    // other types are not caught here.
    QString message(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Exception &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    ClientDataSet ds;
};

TEST_F(DataSetTest, CursorWalksRowsAndFlagsEnds)
{
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_TRUE(ds.Bof());
    // Ids walks the rows and leaves the cursor on the last one with Eof set, which the next two
    // checks and later tests rely on.
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("A1"), QStringLiteral("b2"), QStringLiteral("C3")}));
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    // From row 2 the first Prior reaches row 1 and the second finds nothing before it: that sets
    // Bof and leaves RecNo at 1.
    ds.Prior();
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.SetRecNo(2);
    ds.Insert(); // before the current row
    ds.FieldByName(u"ID").SetAsString(QStringLiteral("X"));
    ds.Post();
    EXPECT_EQ(ds.FieldByName(u"ID").AsString(), QStringLiteral("X"));
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("A1"), QStringLiteral("X"), QStringLiteral("b2"), QStringLiteral("C3")}));
}

// After Post the cursor stays on the new row, so each Insert goes before the previous one. The
// numbers therefore end up descending: A1, 39 down to 0, b2, C3, which is 3 + 40 = 43 rows with
// "0" at index 40.
TEST_F(DataSetTest, ManyInsertsAtOnePlaceKeepTheirOrder)
{
    ds.SetRecNo(2);
    for (int i = 0; i < 40; ++i) { // more than the gaps between positions allow
        ds.Insert();
        ds.FieldByName(u"ID").SetAsString(QString::number(i));
        ds.Post();
    }
    const QStringList ids = Ids(ds);
    ASSERT_EQ(ids.size(), 43);
    EXPECT_EQ(ids[0], QStringLiteral("A1"));
    EXPECT_EQ(ids[1], QStringLiteral("39"));
    EXPECT_EQ(ids[40], QStringLiteral("0"));
    EXPECT_EQ(ids[41], QStringLiteral("b2"));
}

TEST_F(DataSetTest, FieldsAreFoundWithoutCaseAndMissingOnesAreNamed)
{
    // The addresses are compared, so both spellings must give the same Field object and not just
    // equal ones. For an unknown name FindField returns null, while FieldByName throws with the
    // name in its message.
    EXPECT_EQ(&ds.FieldByName(u"quantity"), &ds.FieldByName(u"QUANTITY"));
    EXPECT_EQ(ds.FindField(u"NOPE"), nullptr);
    EXPECT_TRUE(message([&] { ds.FieldByName(u"NOPE"); }).contains(QStringLiteral("NOPE")));
}

TEST_F(DataSetTest, TypedValuesAndNull)
{
    Field &qty = ds.FieldByName(u"QUANTITY");
    Field &price = ds.FieldByName(u"PRICE");
    EXPECT_EQ(qty.AsInteger(), 1);
    EXPECT_EQ(qty.AsString(), QStringLiteral("1"));
    EXPECT_EQ(price.AsDecimal(), *Decimal::fromString(QStringLiteral("10.5")));
    EXPECT_EQ(price.DisplayText(), QStringLiteral("10.50"));
    ds.Edit();
    qty.SetAsString(QStringLiteral("1234"));
    // A null field still reads without an error: as an empty string and as a zero Decimal. Only
    // IsNull tells it from a real zero.
    price.Clear();
    EXPECT_TRUE(price.IsNull());
    EXPECT_EQ(price.AsString(), QString());
    EXPECT_EQ(price.AsDecimal(), Decimal());
    price.SetAsString(QStringLiteral("1234567.891"));
    EXPECT_EQ(price.DisplayText(), QStringLiteral("1,234,567.89"));
    // The refused text must leave the earlier 1234 in place and the edit open, as the Post and the
    // last check show.
    EXPECT_THROW(qty.SetAsString(QStringLiteral("abc")), Exception);
    ds.Post();
    EXPECT_EQ(qty.AsInteger(), 1234);
}

TEST_F(DataSetTest, RefusedWrites)
{
    // Browse state, read-only field, value out of the type's range.
    EXPECT_TRUE(message([&] { ds.FieldByName(u"ID").SetAsString(QStringLiteral("Z")); }).contains(QStringLiteral("款号")));
    ds.FieldByName(u"NAME").SetReadOnly(true);
    // Edit comes first so that the read-only flag is the only reason left for the refusal; in
    // browse state the write would fail anyway.
    ds.Edit();
    EXPECT_THROW(ds.FieldByName(u"NAME").SetAsString(QStringLiteral("Z")), Exception);
    ds.Cancel();

    ClientDataSet small;
    small.AddFieldDef({.name = QStringLiteral("S"), .type = FieldType::ftSmallint});
    small.CreateDataSet();
    small.Append();
    // A signed 16-bit field ends at 32767, so 40000 is refused rather than wrapped. The lowest
    // value, -32768, must still be accepted.
    EXPECT_THROW(small.Fields(0).SetAsInteger(40000), Exception);
    small.Fields(0).SetAsInteger(-32768);
    small.Post();
    EXPECT_EQ(small.Fields(0).AsInteger(), -32768);
}

TEST_F(DataSetTest, RequiredFieldAndBeforePostStopThePost)
{
    ds.Append();
    EXPECT_EQ(message([&] { ds.Post(); }), QStringLiteral("字段“款号”必须有值"));
    EXPECT_EQ(ds.state(), ClientDataSet::State::Insert);
    // Set only after the required-field check has been seen, so each refusal has one cause. ID is
    // filled next, which leaves the zero quantity as the reason for the second.
    ds.BeforePost = [](ClientDataSet &d) {
        if (d.FieldByName(u"QUANTITY").AsInteger() == 0)
            throw Exception(QStringLiteral("对不起,数量不能为0"));
    };
    ds.FieldByName(u"ID").SetAsString(QStringLiteral("D4"));
    EXPECT_EQ(message([&] { ds.Post(); }), QStringLiteral("对不起,数量不能为0"));
    // The row being inserted is not counted until it is posted, so a refused Post leaves the count
    // at 3. The same pending row is then corrected and posted, not started again.
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.FieldByName(u"QUANTITY").SetAsInteger(5);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(DataSetTest, EventsRunInOrder)
{
    QStringList seen;
    auto log = [&](const char *name) { return [&seen, name](ClientDataSet &) { seen << QString::fromLatin1(name); }; };
    ds.BeforeInsert = log("BeforeInsert");
    ds.OnNewRecord = [&](ClientDataSet &d) {
        seen << QStringLiteral("NewRecord");
        d.FieldByName(u"ID").SetAsString(QStringLiteral("NEW"));
    };
    ds.AfterInsert = log("AfterInsert");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
    ds.AfterScroll = log("AfterScroll");
    ds.Append();
    ds.Next(); // moving posts the pending insert
    ds.Delete();
    ds.First();
    // The whole list is compared, so an extra event fails too: neither the Append nor the Next
    // that posts at the end of the rows may log an AfterScroll of its own.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("BeforeInsert"), QStringLiteral("NewRecord"), QStringLiteral("AfterInsert"),
                                 QStringLiteral("BeforePost"), QStringLiteral("AfterPost"), QStringLiteral("BeforeDelete"),
                                 QStringLiteral("AfterDelete"), QStringLiteral("AfterScroll")}));
}

// Five operations leave three delta rows: A1 modified, b2 deleted, D4 inserted. E5 was inserted
// and deleted within the same log, so it cancels out.
TEST_F(DataSetTest, DeltaHoldsInsertsUpdatesAndDeletesWithOriginals)
{
    ds.First();
    ds.Edit(); // key edit and a change to null
    ds.FieldByName(u"ID").SetAsString(QStringLiteral("A1-NEW"));
    ds.FieldByName(u"NAME").Clear();
    ds.Post();
    ds.Next();
    ds.Delete(); // b2
    AddLine(ds, QStringLiteral("D4"), QStringLiteral("帽子"), 4, "4");
    AddLine(ds, QStringLiteral("E5"), QStringLiteral("gone"), 5, "5");
    ds.Delete(); // an insert deleted again leaves nothing
    ASSERT_EQ(ds.ChangeCount(), 3);

    const DeltaPacket delta = DeltaPacket::fromBytes(ds.Delta());
    const int id = delta.fieldIndex(u"id");
    const int name = delta.fieldIndex(u"NAME");
    const int qty = delta.fieldIndex(u"QUANTITY");
    ASSERT_EQ(delta.rowCount(), 3);

    EXPECT_EQ(delta.kind(0), DeltaPacket::Kind::Modify);
    EXPECT_EQ(delta.oldValue(0, id).toString(), QStringLiteral("A1"));
    EXPECT_EQ(delta.newValue(0, id).toString(), QStringLiteral("A1-NEW"));
    EXPECT_TRUE(delta.isChanged(0, id));
    // NAME became null, and that must be sent as a change: isChanged tells it from QUANTITY, which
    // was left alone.
    EXPECT_TRUE(delta.isChanged(0, name));
    EXPECT_TRUE(delta.newValue(0, name).isNull());
    EXPECT_EQ(delta.oldValue(0, name).toString(), QStringLiteral("衬衫"));
    EXPECT_FALSE(delta.isChanged(0, qty));

    EXPECT_EQ(delta.kind(1), DeltaPacket::Kind::Delete);
    EXPECT_EQ(delta.oldValue(1, id).toString(), QStringLiteral("b2"));
    // A deleted row has only old values; its new value is expected to be empty, whereas the
    // cleared NAME above is a null that was really set.
    EXPECT_TRUE(delta.newValue(1, id).isEmpty());

    EXPECT_EQ(delta.kind(2), DeltaPacket::Kind::Insert);
    EXPECT_EQ(delta.newValue(2, id).toString(), QStringLiteral("D4"));
    EXPECT_EQ(delta.newValue(2, qty).toInt(), 4);
}

// The change count compares with the original value and not with the last post: QUANTITY goes 1 to
// 9, which is one change, then back to 1, which is none.
TEST_F(DataSetTest, EditingBackToTheOriginalLeavesNoChange)
{
    ds.Edit();
    ds.FieldByName(u"QUANTITY").SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.ChangeCount(), 1);
    ds.Edit();
    ds.FieldByName(u"QUANTITY").SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.Edit();
    ds.Post(); // nothing changed
    EXPECT_EQ(ds.ChangeCount(), 0);
}

// The delta must carry the key A1 from before the edit, since CHANGED was never merged and a
// receiver looking for it would not find the row. The modify and the delete become a single delete
// row.
TEST_F(DataSetTest, DeletingAModifiedRowSendsItsOriginalKey)
{
    ds.Edit();
    ds.FieldByName(u"ID").SetAsString(QStringLiteral("CHANGED"));
    ds.Post();
    ds.Delete();
    const DeltaPacket delta = DeltaPacket::fromBytes(ds.Delta());
    ASSERT_EQ(delta.rowCount(), 1);
    EXPECT_EQ(delta.kind(0), DeltaPacket::Kind::Delete);
    EXPECT_EQ(delta.oldValue(0, 0).toString(), QStringLiteral("A1"));
}

TEST_F(DataSetTest, MergeAndCancelUpdates)
{
    ds.First();
    ds.Edit();
    ds.FieldByName(u"QUANTITY").SetAsInteger(100);
    ds.Post();
    ds.Next();
    ds.Delete();
    AddLine(ds, QStringLiteral("D4"), QStringLiteral("新"), 4, "4");

    // One call undoes all three kinds of change: QUANTITY returns to 1, b2 comes back in its old
    // place and D4 disappears.
    ds.CancelUpdates();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("A1"), QStringLiteral("b2"), QStringLiteral("C3")}));
    ds.First();
    EXPECT_EQ(ds.FieldByName(u"QUANTITY").AsInteger(), 1);

    ds.Delete();
    // Merging makes the deletion part of the original state, so the delta is empty and the next
    // CancelUpdates cannot bring A1 back.
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(DeltaPacket::fromBytes(ds.Delta()).rowCount(), 0);
    ds.CancelUpdates(); // nothing left to undo
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("b2"), QStringLiteral("C3")}));
}

// Emptying is not logged as three deletes, so nothing of it would be sent. With no current row, a
// field reads as null instead of failing.
TEST_F(DataSetTest, EmptyDataSetLogsNothing)
{
    ds.EmptyDataSet();
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.FieldByName(u"ID").IsNull());
}

TEST_F(DataSetTest, AppendRowsFromAddsUnchangedRowsAndKeepsPendingEdits)
{
    ds.Edit();
    ds.FieldByName(u"NAME").SetAsString(QStringLiteral("衬衣"));
    ds.Post();
    ClientDataSet page;
    DefineLines(page);
    AddLine(page, QStringLiteral("D4"), QStringLiteral("帽子"), 4, "4.5");
    AddLine(page, QStringLiteral("E5"), QString(), 5, "5");
    // The rows of page are pending inserts there, but must arrive in ds as unmodified rows, or
    // they would be sent as new ones.
    ds.AppendRowsFrom(page);
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("A1"), QStringLiteral("b2"), QStringLiteral("C3"), QStringLiteral("D4"),
                                    QStringLiteral("E5")}));
    EXPECT_FALSE(ds.FieldByName(u"NAME").IsNull()); // an empty text stays empty
    EXPECT_EQ(ds.ChangeCount(), 1); // the edit, not the appended rows
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), Variant(QStringLiteral("D4"))));
    EXPECT_EQ(ds.CurrentUpdateStatus(), ClientDataSet::UpdateStatus::Unmodified);
    EXPECT_EQ(ds.FieldByName(u"PRICE").AsDecimal(), *Decimal::fromString(QStringLiteral("4.5")));

    // The rows survive the packet as loaded rows.
    ClientDataSet copy;
    copy.LoadFromStream(ds.SaveToBytes());
    EXPECT_EQ(copy.RecordCount(), 5);
    EXPECT_EQ(copy.ChangeCount(), 1);

    // Appending a dataset to itself must take only the rows present at the start: 5 + 5 = 10.
    ds.AppendRowsFrom(ds);
    EXPECT_EQ(ds.RecordCount(), 10);

    ClientDataSet other;
    other.AddFieldDef({.name = QStringLiteral("ID"), .type = FieldType::ftString, .size = 20});
    other.CreateDataSet();
    // The field lists are compared before rows are added, so a refused append leaves the count at
    // 10.
    EXPECT_EQ(message([&] { ds.AppendRowsFrom(other); }), QStringLiteral("两个数据集的字段不同，不能追加记录"));
    EXPECT_EQ(ds.RecordCount(), 10);
}

TEST_F(DataSetTest, LocateAndLookup)
{
    using O = ClientDataSet::LocateOptions;
    struct Case {
        const char *fields;
        std::vector<Variant> values;
        O options;
        int recNo; // 0: not found
    };
    // B2 matches b2 only without case, and "c" finds C3 only with partialKey as well. The last two
    // rows show values converted to the field's type: the text 30.25 matches a decimal and 2.0 an
    // integer.
    const Case cases[] = {
        {"ID", {Variant("C3")}, {}, 3},
        {"ID", {Variant("B2")}, {}, 0},
        {"ID", {Variant("B2")}, {.caseInsensitive = true}, 2},
        {"ID", {Variant("c")}, {.caseInsensitive = true, .partialKey = true}, 3},
        {"ID", {Variant("C")}, {}, 0},
        {"ID;QUANTITY", {Variant("b2"), Variant(2)}, {}, 2},
        {"ID;QUANTITY", {Variant("b2"), Variant(3)}, {}, 0},
        {"PRICE", {Variant("30.25")}, {}, 3},
        {"QUANTITY", {Variant(2.0)}, {}, 2},
    };
    for (const Case &c : cases) {
        ds.First();
        const bool found = ds.Locate(QString::fromLatin1(c.fields), c.values, c.options);
        EXPECT_EQ(found, c.recNo != 0) << c.fields;
        // Each case starts on row 1, so RecNo 1 after a miss shows that a failed Locate leaves the
        // cursor alone.
        EXPECT_EQ(ds.RecNo(), c.recNo != 0 ? c.recNo : 1) << c.fields;
    }
    ds.First();
    EXPECT_EQ(ds.Lookup(QStringLiteral("ID"), {Variant("C3")}, QStringLiteral("NAME")).toString(), QStringLiteral("外套"));
    EXPECT_TRUE(ds.Lookup(QStringLiteral("ID"), {Variant("none")}, QStringLiteral("NAME")).isNull());
    EXPECT_EQ(ds.RecNo(), 1);
    // Two fields with one value is an error, not a search on the first field.
    EXPECT_THROW(ds.Locate(QStringLiteral("ID;NAME"), std::vector<Variant>{Variant("A1")}), Exception);
}

// A bookmark holds on to the record and not its position. Taken on row 2, it still finds b2 after
// the index and the new QUANTITY of -1 have moved that record to row 1, and it becomes invalid
// once the record is deleted.
TEST_F(DataSetTest, BookmarksFollowTheRecord)
{
    ds.SetRecNo(2);
    const auto mark = ds.GetBookmark();
    ds.SetIndexFieldNames(QStringLiteral("QUANTITY"));
    ds.Edit();
    ds.FieldByName(u"QUANTITY").SetAsInteger(-1);
    ds.Post();
    ds.Last();
    ds.GotoBookmark(mark);
    EXPECT_EQ(ds.FieldByName(u"ID").AsString(), QStringLiteral("b2"));
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(mark));
    EXPECT_THROW(ds.GotoBookmark(mark), Exception);
}

TEST_F(DataSetTest, IndexesOrderRows)
{
    AddLine(ds, QStringLiteral("a0"), QStringLiteral("x"), 2, "1");
    ds.SetIndexFieldNames(QStringLiteral("ID"));
    // Text is ordered without case; by character code A1 and C3 would come before a0.
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("a0"), QStringLiteral("A1"), QStringLiteral("b2"), QStringLiteral("C3")}));

    // The last argument names the descending fields: QUANTITY runs from 3 down to 1, and the tie
    // at 2 is settled by ascending ID, a0 before b2. Making a named index current also clears
    // IndexFieldNames.
    EnsureCdsIndex(ds, QStringLiteral("BYQTY"), QStringLiteral("QUANTITY;ID"), QStringLiteral("QUANTITY"));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("BYQTY"));
    EXPECT_TRUE(ds.IndexFieldNames().isEmpty());
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("C3"), QStringLiteral("a0"), QStringLiteral("b2"), QStringLiteral("A1")}));
    EnsureCdsIndex(ds, QStringLiteral("byqty"), QStringLiteral("ignored"), {}); // exists: only made current
    EXPECT_EQ(ds.IndexName(), QStringLiteral("BYQTY"));

    // A posted row moves to its place in the index.
    ds.First();
    // The first row here is C3 with the highest quantity; with 0 it becomes the last of four, and
    // the cursor goes with it. Without an index the rows return to the order in which they were
    // added.
    ds.Edit();
    ds.FieldByName(u"QUANTITY").SetAsInteger(0);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 4);
    ds.SetIndexName({});
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("A1"), QStringLiteral("b2"), QStringLiteral("C3"), QStringLiteral("a0")}));
}

TEST_F(DataSetTest, FilterAndSum)
{
    EXPECT_EQ(ds.Sum(u"PRICE"), *Decimal::fromString(QStringLiteral("60.75")));
    ds.SetFilter(QStringLiteral("QUANTITY>=2 And ID<>'C3'"));
    // SetFilter only stores the expression; rows are hidden once SetFiltered turns it on.
    EXPECT_EQ(ds.RecordCount(), 3); // not yet on
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), QStringList{QStringLiteral("b2")});
    EXPECT_EQ(ds.Sum(u"QUANTITY"), Decimal::fromInt(2));
    // With the text filter cleared the predicate alone decides, so C3 is visible again. Sum adds
    // visible rows only: 20 + 30.25 = 50.25, against 60.75 for all three.
    ds.SetFilter({});
    ds.SetFilterPredicate([](ClientDataSet &d) { return d.FieldByName(u"PRICE").AsDecimal() > Decimal::fromInt(15); });
    EXPECT_EQ(Ids(ds), (QStringList{QStringLiteral("b2"), QStringLiteral("C3")}));
    EXPECT_EQ(ds.Sum(u"PRICE"), *Decimal::fromString(QStringLiteral("50.25")));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_THROW(ds.Sum(u"ID"), Exception);
    // An unknown field is reported when the expression is set, even though filtering is off at
    // this point.
    EXPECT_THROW(ds.SetFilter(QStringLiteral("NOPE=1")), Exception);
}

} // namespace

// The widget layer's hook writes what a grid editor still holds. A pass over
// the rows asks it once at its start for its own dataset, not on every row;
// other datasets, and the dataset after the pass, are asked as before.
TEST_F(DataSetTest, APassWritesPendingInputOnceAtItsStart)
{
    ClientDataSet other;
    DefineLines(other);
    AddLine(other, QStringLiteral("Z9"), QStringLiteral("帽子"), 1, "5");
    std::map<const ClientDataSet *, int> asked;
    // The hook is static, one for all datasets, so calls are counted by dataset address. It is set
    // after other has been filled, so both counts start at zero.
    ClientDataSet::SetPendingInputHook([&asked](ClientDataSet &d) { ++asked[&d]; });
    // The hook refers to the local map, so it must be removed before the map goes. Declared after
    // the map, this object is destroyed first, also when the test leaves early.
    struct Unhook {
        ~Unhook() { ClientDataSet::SetPendingInputHook({}); }
    } unhook;
    {
        const PendingInputWritten pass(ds);
        EXPECT_EQ(asked[&ds], 1);
        {
            // A nested pass neither asks again nor ends the outer one: the walk, Append and Post
            // after it still leave the count at 1.
            const PendingInputWritten nested(ds);
            EXPECT_EQ(asked[&ds], 1);
        }
        EXPECT_EQ(Ids(ds).size(), 3);
        ds.Append();
        ds.FieldByName(u"ID").SetAsString(QStringLiteral("D4"));
        ds.Post();
        EXPECT_EQ(asked[&ds], 1);
        other.First();
        EXPECT_EQ(asked[&other], 1);
    }
    // The outer pass has ended with its scope, so moving the cursor asks again and the count
    // becomes 2.
    ds.First();
    EXPECT_EQ(asked[&ds], 2);
}
