/*
 * Checks database-backed datasets against a live PostgreSQL connection, in both directions. On the
 * reading side, SQL goes through OpenPagedQuery into a ClientDataSet, and the rows, field types
 * and saved bytes are compared with plain queries or with the other paged readers. On the writing
 * side, edits made to a loaded dataset become a DeltaPacket, which ApplyDelta or ApplyDeltas turns
 * into statements; the table is then read back. A delta is a snapshot of its rows, so several
 * tests change the table between taking the delta and applying it. The writing tests also look at
 * transaction state and at the statements the connection keeps prepared.
 */
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/DeltaPacket.h"
#include "foundation/Exception.h"
#include "foundation/tests/ThrownMessage.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbTransaction.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

using namespace quendix;
using quendix::test::ThrownMessage;

namespace {

// Shared helpers for the tests below. The connection comes from db() and the name of the test's
// schema from schema(), both inherited. makeCargo must run before cargoRows or any statement on
// CARGO.
class DbDataSetsTest : public quendix::test::PrivateClusterTest
{
protected:
    // CARGO with rows 1..45.
    void makeCargo()
    {
        // The IDs run without a gap, so row counts and page borders can be worked out by hand: row
        // 45 is 'item45' at 67.5.
        db().ExecuteSql(QStringLiteral("CREATE TABLE CARGO (ID integer PRIMARY KEY, NAME varchar(20), PRICE numeric(18,4))"));
        db().ExecuteSql(QStringLiteral("INSERT INTO CARGO SELECT g, 'item' || g, g * 1.5 FROM generate_series(1, 45) g"));
    }

    // The delta of what `edit` does to the rows of `sql`.
    DeltaPacket deltaOf(const QString &sql, const std::function<void(ClientDataSet &)> &edit)
    {
        // Passing -1 for page size and page loads the whole result. The edit runs before this
        // method returns, so a callback may capture the caller's locals by reference. The delta
        // describes the rows as they were read here, whatever happens to the table afterwards.
        ClientDataSet data;
        OpenPagedQuery(db(), sql, -1, -1, data);
        edit(data);
        return DeltaPacket::fromBytes(data.Delta());
    }

    // Gives one "ID=NAME" text a row in ID order, so two states of the table can be compared as
    // lists. A null name shows as "2=<null>" and stays distinct from an empty one. PRICE is left
    // out, so comparing these lists does not notice a changed price.
    QStringList cargoRows()
    {
        QStringList out;
        const DbResult r = db().Query(QStringLiteral("SELECT ID, COALESCE(NAME, '<null>') FROM CARGO ORDER BY ID"));
        for (int i = 0; i < r.rowCount(); ++i)
            out.append(r.text(i, 0) + u'=' + r.text(i, 1));
        return out;
    }
};

} // namespace

// Opens each statement through both readers, the dataset and the plain rows, and expects the same
// page from either.
TEST_F(DbDataSetsTest, PagesHoldTheRowsOfTheirPage)
{
    makeCargo();
    // firstId is the ID expected on the record where the dataset stands after opening. It is not
    // looked at when count is 0.
    struct Case {
        const char *sql;
        int perPage;
        int page;
        int count;
        int firstId;
    };
    // Pages count from 1: page 2 of 20 skips 20 rows and starts at ID 21, page 3 holds the last
    // five, 41 to 45, and page 4 is empty without being an error. Page 0 reads as page 1, and -1
    // for either number turns paging off. In the last case IDs 41 to 45 in threes leave 44 and 45
    // for page 2. Text added behind the closing semicolon or the trailing comment would not page
    // anything.
    const Case cases[] = {
        {"SELECT * FROM CARGO ORDER BY ID", 20, -1, 45, 1},
        {"SELECT * FROM CARGO ORDER BY ID", -1, 2, 45, 1},
        {"SELECT * FROM CARGO ORDER BY ID", 20, 0, 20, 1},
        {"SELECT * FROM CARGO ORDER BY ID", 20, 1, 20, 1},
        {"SELECT * FROM CARGO ORDER BY ID", 20, 2, 20, 21},
        {"SELECT * FROM CARGO ORDER BY ID", 20, 3, 5, 41},
        {"SELECT * FROM CARGO ORDER BY ID", 20, 4, 0, 0},
        // Forms that a rewrite of the text would break.
        {"SELECT DISTINCT ID, NAME FROM CARGO ORDER BY ID;", 20, 2, 20, 21},
        {"WITH c AS (SELECT * FROM CARGO WHERE ID > 40) SELECT * FROM c ORDER BY ID -- last", 3, 2, 2, 44},
    };
    for (const Case &k : cases) {
        ClientDataSet data;
        OpenPagedQuery(db(), QString::fromLatin1(k.sql), k.perPage, k.page, data);
        EXPECT_EQ(data.RecordCount(), k.count) << k.sql << " page " << k.page;
        // Loading rows must not count as editing them, or a save straight after opening would have
        // changes to send.
        EXPECT_EQ(data.ChangeCount(), 0);
        if (k.count > 0) {
            EXPECT_EQ(data.FieldByName(u"ID").AsInteger(), k.firstId) << k.sql << " page " << k.page;
        }
        const PagedRows rows = OpenPagedRows(db(), QString::fromLatin1(k.sql), k.perPage, k.page);
        EXPECT_EQ(static_cast<int>(rows.rows.size()), k.count) << k.sql << " page " << k.page;
    }
}

// Makes reads fail at different moments, by a bad value, a missing table and a throwing callback,
// and after each kind runs another statement on the same connection.
TEST_F(DbDataSetsTest, AReadThatFailsLeavesNoHalfResultAndTheConnectionReady)
{
    makeCargo();
    struct Case {
        const char *sql;
        bool keepsEarlierRows; // the failure came before any row
    };
    const Case cases[] = {
        // Rows come one by one: 44 are read before row 45 divides by zero.
        {"SELECT g, 10 / (45 - g) AS Q FROM generate_series(1, 45) g", false},
        {"SELECT * FROM NO_SUCH_TABLE", true},
    };
    for (const Case &k : cases) {
        ClientDataSet data;
        // The dataset starts out holding three good rows, so the failing reopen shows what becomes
        // of them.
        OpenPagedQuery(db(), QStringLiteral("SELECT * FROM CARGO WHERE ID <= 3"), -1, -1, data);
        ASSERT_EQ(data.RecordCount(), 3);
        EXPECT_THROW(OpenPagedQuery(db(), QString::fromLatin1(k.sql), -1, -1, data), Exception) << k.sql;
        // After the division by zero 44 rows of the new result had already come in, so the dataset
        // must be closed instead of showing a part as if it were the whole. The missing table
        // fails before the first row, so the dataset stays open with its three earlier rows.
        EXPECT_EQ(data.Active(), k.keepsEarlierRows) << k.sql;
        if (k.keepsEarlierRows) {
            EXPECT_EQ(data.RecordCount(), 3) << k.sql;
        }
        // Leftover rows of the failed read or an aborted transaction would make this plain query
        // fail.
        EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM CARGO")).value(0, 0).toInt(), 45) << k.sql;
    }

    // A failure of the receiving side drops the rest of the rows; the next
    // statement runs normally.
    int seen = 0;
    EXPECT_THROW(db().QueryRows(QStringLiteral("SELECT ID FROM CARGO ORDER BY ID"), {},
                                [&](const DbResult &rows) {
                                    seen += rows.rowCount();
                                    // The test is for exactly 10, so it depends on the batches
                                    // ending at the tenth row. With batches of 20, say, the total
                                    // would jump past 10 and nothing would be thrown.
                                    if (seen == 10)
                                        throw Exception(QStringLiteral("stop"));
                                }),
                 Exception);
    EXPECT_EQ(seen, 10);
    seen = 0;
    EXPECT_THROW(db().QueryRows(QStringLiteral("SELECT 10 / (45 - g) FROM generate_series(1, 45) g"), {},
                                [&](const DbResult &rows) { seen += rows.rowCount(); }),
                 Exception);
    // The rows ahead of the error are handed over before the exception: g from 1 to 44 divides by
    // 44 down to 1, and g = 45 divides by zero.
    EXPECT_EQ(seen, 44);
    ClientDataSet after;
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM CARGO ORDER BY ID"), 20, 3, after);
    EXPECT_EQ(after.RecordCount(), 5);
}

// Reads one filled row and one that is null in every column but i, and checks the field types, the
// converted values and what a null turns into.
TEST_F(DbDataSetsTest, ColumnTypesBecomeDataSetFields)
{
    db().ExecuteSql(QStringLiteral(
        "CREATE TABLE T (s smallint, i integer, b bigint, f double precision, n numeric(18,4), ok boolean,"
        " ts timestamp, v varchar(12), memo text, pic bytea, j json)"));
    // The values are chosen to show conversions: a bigint beyond 32 bits, a double with five
    // decimals, a text with trailing blanks and a bytea holding a byte above 0x7f.
    db().ExecuteSql(QStringLiteral("INSERT INTO T VALUES (1, 2, 5000000000, 1234.56789, 12.3456, true,"
                                   " '2024-05-01 13:45:00', 'ab  ', 'memo', '\\x0102ff', '{\"a\":1}')"));
    // With i = 3 this row sorts behind the first one, whose i is 2, so data.Next() and
    // rows.rows[1] below both reach it.
    db().ExecuteSql(QStringLiteral("INSERT INTO T (i) VALUES (3)"));

    ClientDataSet data;
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM T ORDER BY i"), -1, -1, data);
    const std::pair<const char16_t *, FieldType> types[] = {
        {u"S", FieldType::ftSmallint}, {u"I", FieldType::ftInteger}, {u"B", FieldType::ftLargeint},
        {u"F", FieldType::ftFloat},    {u"N", FieldType::ftBCD},     {u"OK", FieldType::ftBoolean},
        {u"TS", FieldType::ftDateTime}, {u"V", FieldType::ftString}, {u"MEMO", FieldType::ftMemo},
        {u"PIC", FieldType::ftBlob},   {u"J", FieldType::ftMemo},
    };
    for (const auto &[name, type] : types) {
        const Field &f = data.FieldByName(name);
        EXPECT_EQ(f.DataType(), type) << QString::fromUtf16(name).toStdString();
        EXPECT_FALSE(f.Def().required);
        EXPECT_FALSE(f.Def().readOnly);
    }
    // PostgreSQL folds the unquoted column name to lower case; the dataset gives it in upper case.
    EXPECT_EQ(data.FieldDefs()[0].name, QStringLiteral("S"));
    EXPECT_EQ(data.FieldByName(u"B").AsLargeInt(), 5000000000LL);
    // A float field is rounded to four decimals on reading: the column holds 1234.56789 and the
    // field gives 1234.5679.
    EXPECT_DOUBLE_EQ(data.FieldByName(u"F").AsFloat(), 1234.5679);
    // scaled() is the amount times 10,000, so 12.3456 becomes 123456.
    EXPECT_EQ(data.FieldByName(u"N").AsDecimal().scaled(), 123456);
    EXPECT_TRUE(data.FieldByName(u"OK").AsBoolean());
    EXPECT_EQ(DateTimeValue::toQDateTime(data.FieldByName(u"TS").AsDateTime()), QDateTime(QDate(2024, 5, 1), QTime(13, 45)));
    // Trailing blanks are cut: 'ab  ' is stored in a varchar, which keeps them, and comes out as
    // "ab".
    EXPECT_EQ(data.FieldByName(u"V").AsString(), QStringLiteral("ab"));
    EXPECT_EQ(data.FieldByName(u"PIC").AsBytes(), QByteArray("\x01\x02\xff", 3));
    EXPECT_EQ(data.FieldByName(u"J").AsString(), QStringLiteral("{\"a\":1}"));
    data.Next();
    EXPECT_TRUE(data.FieldByName(u"N").IsNull());
    EXPECT_TRUE(data.FieldByName(u"TS").IsNull());

    // Row values give the empty value of the type for a null.
    const PagedRows rows = OpenPagedRows(db(), QStringLiteral("SELECT i, v, n, pic FROM T ORDER BY i"), -1, -1);
    ASSERT_EQ(rows.rows.size(), 2u);
    // Columns are numbered in the order of the SELECT: 1 is v, 2 is n, 3 is pic. A null text gives
    // an empty string and a null amount gives zero, while a null blob stays null.
    EXPECT_EQ(rows.rows[1][1], Variant(QString()));
    EXPECT_EQ(rows.rows[1][2].toDecimal().scaled(), 0);
    EXPECT_TRUE(rows.rows[1][3].isNull());
}

// Integers, amounts and dates are read from the database's bytes where the
// form allows; every other form must come out as the general reader gives it.
TEST_F(DbDataSetsTest, ValuesReadFromTheBytesMatchTheGeneralReader)
{
    // Row 2 has a numeric with more than four decimals, row 3 one with fifteen digits before the
    // point. The dates reach from year 1 to year 9999, the timestamps include fractions of a
    // second, and row 4 is null in all columns but k and n.
    db().ExecuteSql(QStringLiteral("CREATE TABLE U (k integer, s smallint, b bigint, n numeric, d date, t timestamp)"));
    db().ExecuteSql(
        QStringLiteral("INSERT INTO U VALUES (1, -7, -5000000000, -12.5, '2024-02-29', '1999-12-31 23:59:59.999'),"
                       " (2, 32767, 0, 1.23456, '0001-01-01', '1900-01-01 00:00:00.5'),"
                       " (3, 0, 1, 123456789012345.5, '9999-12-31', '2024-05-01'),"
                       " (4, NULL, NULL, 0.0001, NULL, NULL)"));
    ClientDataSet data;
    OpenPagedQuery(db(), QStringLiteral("SELECT * FROM U ORDER BY k"), -1, -1, data);
    const DbResult plain = db().Query(QStringLiteral("SELECT * FROM U ORDER BY k"));
    ASSERT_EQ(data.RecordCount(), plain.rowCount());
    // The dataset moves on in the loop header together with row, so both sides stay on the same
    // record. The two queries need the same ORDER BY for this to hold.
    for (int row = 0; row < plain.rowCount(); ++row, data.Next()) {
        for (int c = 0; c < plain.columnCount(); ++c) {
            // The plain value is not compared directly, since a field may round or convert what it
            // is given. It is put through a one-field dataset with the same definition, so both
            // sides undergo the same conversion and a difference can only come from how the value
            // was read.
            ClientDataSet expected;
            expected.AddFieldDef(data.FieldDefs()[static_cast<size_t>(c)]);
            expected.CreateDataSet();
            expected.Append();
            expected.Fields(0).SetAsVariant(plain.value(row, c));
            expected.Post();
            EXPECT_EQ(data.Fields(c).AsVariant(), expected.Fields(0).AsVariant())
                << "row " << row << " column " << plain.columnName(c).toStdString();
        }
    }
}

// Pages are sent as packets written straight from the database's result;
// a client must get the bytes the dataset of the same page saves.
TEST_F(DbDataSetsTest, PacketsWrittenFromTheResultEqualTheDataSetsOwn)
{
    db().ExecuteSql(QStringLiteral(
        "CREATE TABLE W (id integer, s smallint, b bigint, n numeric(18,4), wide numeric, f double precision,"
        " ok boolean, d date, ts timestamp, tz timestamptz, tm time, v varchar(12), c char(6), ci citext, memo text,"
        " pic bytea, j json, u uuid)"));
    db().ExecuteSql(QStringLiteral(
        "INSERT INTO W VALUES"
        " (1, -7, 5000000000, 12.3456, 1.23456, 1234.56789, true, '2024-02-29', '1999-12-31 23:59:59.999',"
        "  '2024-05-01 13:45:00+08', '13:45:30', 'ab  ', 'x', '款号', '多行\n文本', '\\x0102ff', '{\"a\":1}',"
        "  'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'),"
        " (2, 32767, -1, -0.0001, 123456789012345.5, 'NaN', false, '0001-01-01', '2024-05-01', NULL, NULL, '', '',"
        "  '', '', '\\x', '[]', NULL),"
        // A picture with its 8-byte header, which a BLOB field drops.
        " (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
        "  '\\x010000010400000041424344'::bytea, NULL, NULL)"));
    // Together with the rows 1 to 3 above and the two below this makes 3,002 rows. The memo length
    // follows g % 50, from an empty text when g is a multiple of 50 up to 147 characters.
    db().ExecuteSql(QStringLiteral("INSERT INTO W (id, v, memo) SELECT g, 'v' || g, repeat('长文本', g % 50)"
                                   " FROM generate_series(4, 3000) g"));
    // Texts past ASCII beside ASCII ones, with the blanks a fixed width
    // pads; characters of two, three and four bytes, a byte order mark first
    // and inside, a noncharacter.
    db().ExecuteSql(QStringLiteral("INSERT INTO W (id, c, v, ci, memo) VALUES (0, '款', 'é  ', 'A  ', "
                                   "E'\\uFEFFa\\uFEFF\\U0001F600\\uFFFF\\u00DF '),"
                                   " (-1, NULL, E'\\uFEFF  ', E'\\U0010FFFF', E'\\u0800\\uFFFD \\t')"));
    struct Case {
        const char *sql;
        int perPage;
        int page;
    };
    // Page 150 of 20 lies deep in the result: rows 2,981 to 3,000, which are IDs 2979 to 2998, as
    // the order starts at -1. The condition id < 0 leaves a single row. The last two cases have
    // clashing column names: three columns called id, then two expressions that PostgreSQL both
    // names ?column?, beside an untyped NULL and an array.
    const Case cases[] = {
        {"SELECT * FROM W ORDER BY id", 20, 1},
        {"SELECT * FROM W ORDER BY id", 20, 150},
        {"SELECT * FROM W ORDER BY id", -1, -1}, // every row, as they arrive
        {"SELECT * FROM W WHERE id < 0", 20, 1},
        {"SELECT * FROM W WHERE id < 0", -1, -1},
        {"SELECT id, id, v AS id FROM W ORDER BY 1", 5, 1},
        {"SELECT id + 0.5, upper(v), NULL, ARRAY[id] FROM W ORDER BY id", 5, 1},
    };
    for (const Case &k : cases) {
        const QString sql = QString::fromLatin1(k.sql);
        ClientDataSet data;
        OpenPagedQuery(db(), sql, k.perPage, k.page, data);
        // Written after what the reply holds already.
        QByteArray packet("the items before it");
        WritePagedQuery(db(), sql, k.perPage, k.page, packet);
        // The whole buffer is compared, so the bytes that stood in it must be intact and the
        // packet must follow them directly.
        EXPECT_EQ(packet, QByteArray("the items before it") + data.SaveToBytes()) << k.sql << " page " << k.page;
    }

    // Both refuse a statement without columns with the same words.
    const QString noColumns = QStringLiteral("SELECT FROM W");
    QString dataSetError, packetError;
    try {
        ClientDataSet data;
        OpenPagedQuery(db(), noColumns, 20, 1, data);
        // Saving is part of the attempt, because the dataset side may refuse on opening or only
        // here.
        data.SaveToBytes();
    } catch (const Exception &e) {
        dataSetError = e.message();
    }
    try {
        QByteArray packet;
        WritePagedQuery(db(), noColumns, 20, 1, packet);
    } catch (const Exception &e) {
        packetError = e.message();
    }
    // Without this check two empty messages, meaning that neither side refused, would pass as
    // equal.
    EXPECT_FALSE(packetError.isEmpty());
    EXPECT_EQ(packetError, dataSetError);
}

// Covers the ways GetKeyFields finds its answer, names given in either case, and the errors for a
// table without a key and for a name that is not one.
TEST_F(DbDataSetsTest, KeyFieldsComeFromCatalogueOrPrimaryKey)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE DOC (CORPNO integer, DJBH varchar(20), NOTE text, PRIMARY KEY (CORPNO, DJBH))"));
    db().ExecuteSql(QStringLiteral("CREATE TABLE NOKEY (A integer)"));
    // These two are asked for in lower and in upper case, and the keys must come back in this
    // exact order and in upper case.
    EXPECT_EQ(GetKeyFields(db(), QStringLiteral("master..userfield")),
              QStringList({QStringLiteral("U_DATABASE"), QStringLiteral("U_TABLE"), QStringLiteral("U_FIELD")}));
    EXPECT_EQ(GetKeyFields(db(), QStringLiteral("MASTER.USERQUERYS")),
              QStringList({QStringLiteral("DLFS"), QStringLiteral("QUERYNO")}));
    // A composite primary key is given in the order of its columns, and the lower-case name finds
    // the table.
    EXPECT_EQ(GetKeyFields(db(), QStringLiteral("doc")), QStringList({QStringLiteral("CORPNO"), QStringLiteral("DJBH")}));
    try {
        GetKeyFields(db(), QStringLiteral("NOKEY"));
        // Reached only if no exception came; without it a call that returns normally would pass
        // the test.
        ADD_FAILURE() << "a table without a key";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("对不起,表\"NOKEY\"没有设定主键."));
    }
    EXPECT_THROW(GetKeyFields(db(), QStringLiteral("DOC;DROP TABLE DOC")), Exception);

    // The catalogue's required fields come first.
    db().ExecuteSql(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS master.userfield (U_DATABASE text, U_TABLE text, U_FIELD text, U_ORDER integer,"
        " U_REQUIRED smallint)"));
    // No table of this name is created, so the answer can only come from the catalogue rows
    // inserted below. Having the schema's name in it keeps it apart from other entries in
    // master.userfield.
    const QString table = schema().toUpper() + QStringLiteral("_NOKEY");
    db().ExecuteSql(QStringLiteral("INSERT INTO master.userfield (U_DATABASE, U_TABLE, U_FIELD, U_ORDER, U_REQUIRED)"
                                   " VALUES ('QOV_JXC', $1, 'A', 1, 1), ('QOV_JXC', $1, 'B', 2, 0)"),
                    {Variant(table)});
    // Only A is expected, as B has U_REQUIRED 0. The lower-case name must match the upper-case
    // entry.
    EXPECT_EQ(GetKeyFields(db(), table.toLower()), QStringList({QStringLiteral("A")}));
    // master.userfield lies outside the test's own schema, so its rows are removed by hand.
    db().ExecuteSql(QStringLiteral("DELETE FROM master.userfield WHERE U_TABLE=$1"), {Variant(table)});
}

// Puts a key change, a null, a deletion and a new row into one delta, and changes the table behind
// its back before applying it.
TEST_F(DbDataSetsTest, DeltaUpdatesByOriginalKeysAndWritesNulls)
{
    makeCargo();
    const DeltaPacket delta = deltaOf(QStringLiteral("SELECT ID, NAME FROM CARGO WHERE ID <= 3 ORDER BY ID"),
                                      [](ClientDataSet &d) {
                                          d.First();
                                          d.Edit();
                                          // The UPDATE has to look for the old key: a search for
                                          // ID 100 would find no row.
                                          d.FieldByName(u"ID").SetAsInteger(100); // a key edit
                                          d.Post();
                                          d.Next();
                                          d.Edit();
                                          d.FieldByName(u"NAME").Clear(); // set to null
                                          d.Post();
                                          d.Next();
                                          d.Delete();
                                          d.Append();
                                          d.FieldByName(u"ID").SetAsInteger(46);
                                          d.FieldByName(u"NAME").SetAsString(QStringLiteral("O'Neil"));
                                          d.Post();
                                      });
    // Runs after the delta was taken, and the delta's SELECT does not read PRICE at all.
    db().ExecuteSql(QStringLiteral("UPDATE CARGO SET PRICE = 9 WHERE ID = 1"));
    ApplyDelta(db(), db(), QStringLiteral("CARGO"), delta);
    const QStringList rows = cargoRows();
    // Row 1 has become row 100, so 2 is now the lowest ID and 100 the highest.
    EXPECT_EQ(rows.first(), QStringLiteral("2=<null>"));
    EXPECT_FALSE(rows.contains(QStringLiteral("3=item3")));
    EXPECT_TRUE(rows.contains(QStringLiteral("46=O'Neil")));
    EXPECT_EQ(rows.last(), QStringLiteral("100=item1"));
    // Only changed fields are written: a price set meanwhile stays.
    EXPECT_EQ(db().Query(QStringLiteral("SELECT PRICE FROM CARGO WHERE ID=100")).text(0, 0), QStringLiteral("9.0000"));
}

// New rows are written many to a statement: more of them than one statement
// takes, with nulls among them, land whole; one that collides leaves none.
TEST_F(DbDataSetsTest, NewRowsLandWholeOrNotAtAll)
{
    makeCargo();
    const auto appended = [](int from, int count) {
        // from and count are captured by value because this inner lambda is returned and runs
        // after the outer call has ended; references to its parameters would dangle.
        return [from, count](ClientDataSet &d) {
            for (int id = from; id < from + count; ++id) {
                d.Append();
                d.FieldByName(u"ID").SetAsInteger(id);
                if (id % 3 != 0)
                    d.FieldByName(u"NAME").SetAsString(QStringLiteral("n'%1").arg(id));
                d.FieldByName(u"PRICE").SetAsDecimal(Decimal::fromInt(id) / Decimal::fromInt(4));
                d.Post();
            }
        };
    };
    // Matches no row but still brings the columns, so a delta built on it consists of new rows
    // only.
    const QString none = QStringLiteral("SELECT ID, NAME, PRICE FROM CARGO WHERE ID < 0");
    ApplyDelta(db(), db(), QStringLiteral("CARGO"), deltaOf(none, appended(1000, 2500)));
    // The IDs run from 1000 to 3499. Of these 833 are multiples of 3 and get no name, which leaves
    // 1,667. The IDs add up to 4,499 * 1,250 = 5,623,750, and a quarter of that is 1,405,937.5.
    const DbResult added = db().Query(
        QStringLiteral("SELECT COUNT(*), COUNT(NAME), MIN(ID), MAX(ID), SUM(PRICE) FROM CARGO WHERE ID >= 1000"));
    EXPECT_EQ(added.text(0, 0), QStringLiteral("2500"));
    EXPECT_EQ(added.text(0, 1), QStringLiteral("1667"));
    EXPECT_EQ(added.text(0, 2), QStringLiteral("1000"));
    EXPECT_EQ(added.text(0, 3), QStringLiteral("3499"));
    EXPECT_EQ(added.text(0, 4), QStringLiteral("1405937.5000"));
    EXPECT_EQ(db().Query(QStringLiteral("SELECT NAME FROM CARGO WHERE ID = 3499")).text(0, 0),
              QStringLiteral("n'3499"));

    // The last 45 of 1,200 new rows have the keys of old ones.
    const QStringList before = cargoRows();
    // The IDs run from -1154 to 45, so 1,155 rows are new before the first collision at ID 1. None
    // of them may stay.
    EXPECT_THROW(ApplyDelta(db(), db(), QStringLiteral("CARGO"), deltaOf(none, appended(-1154, 1200))), Exception);
    EXPECT_EQ(cargoRows(), before);
}

// Applies a delta that cannot succeed, first on its own and then inside an open transaction, and
// checks what is left each time.
TEST_F(DbDataSetsTest, FailedDeltaLeavesTableAndOpenTransaction)
{
    makeCargo();
    const QStringList before = cargoRows();
    // The second change finds no row: the first must not stay.
    const DeltaPacket stale = deltaOf(QStringLiteral("SELECT ID, NAME FROM CARGO WHERE ID IN (1, 2) ORDER BY ID"),
                                      [](ClientDataSet &d) {
                                          d.First();
                                          d.Edit();
                                          d.FieldByName(u"NAME").SetAsString(QStringLiteral("changed"));
                                          d.Post();
                                          d.Next();
                                          d.Delete();
                                      });
    // Takes away the row that the delta's second change wants to delete; its first change, to row
    // 1, could still be carried out.
    db().ExecuteSql(QStringLiteral("DELETE FROM CARGO WHERE ID = 2"));
    const QStringList afterDelete = cargoRows();
    EXPECT_THROW(ApplyDelta(db(), db(), QStringLiteral("CARGO"), stale), Exception);
    EXPECT_EQ(cargoRows(), afterDelete);

    // Inside a transaction of the caller: a savepoint, the transaction stays
    // open and usable, and is not committed here.
    db().StartDbTransaction();
    db().ExecuteSql(QStringLiteral("UPDATE CARGO SET NAME='in tx' WHERE ID=3"));
    EXPECT_THROW(ApplyDelta(db(), db(), QStringLiteral("CARGO"), stale), Exception);
    // An assertion that ends the test, since the steps below make sense only with the transaction
    // still open.
    ASSERT_TRUE(db().InTransaction());
    const DeltaPacket good = deltaOf(QStringLiteral("SELECT ID, NAME FROM CARGO WHERE ID = 4"), [](ClientDataSet &d) {
        d.Edit();
        d.FieldByName(u"NAME").SetAsString(QStringLiteral("four"));
        d.Post();
    });
    ApplyDelta(db(), db(), QStringLiteral("CARGO"), good);
    EXPECT_TRUE(db().InTransaction());
    db().RollbackDbTransaction();
    // Rolling back must undo both 'in tx' and 'four'. Had ApplyDelta committed, either name would
    // still be here.
    EXPECT_EQ(cargoRows(), afterDelete);
    // Makes sure the DELETE above really changed the list, as the comparisons with afterDelete
    // rest on it.
    EXPECT_NE(before, afterDelete);
}

namespace {

// pg_prepared_statements shows only the statements of the session that asks, so db must be the
// connection that did the saving. `like` is a LIKE pattern matched against the statement text,
// with % for anything.
int64_t preparedCount(DbConnection &db, const QString &like)
{
    return db
        .Query(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE $1"), {Variant(like)})
        .value(0, 0)
        .toInt64();
}

} // namespace

// A save's statements are prepared once a connection, within the bound, and
// one the engine refuses is refused in the words of the statement run afresh,
// on its first use and after, leaving nothing.
TEST_F(DbDataSetsTest, PreparedSavesRefuseAsTheStatementsThemselves)
{
    makeCargo();
    const QString none = QStringLiteral("SELECT ID, NAME, PRICE FROM CARGO WHERE ID < 0");
    const auto added = [&](int from, int count) {
        // Capturing by reference is enough here, because deltaOf runs the callback before it
        // returns. PRICE is never set, so it lands as null.
        return deltaOf(none, [&](ClientDataSet &d) {
            for (int id = from; id < from + count; ++id) {
                d.Append();
                d.FieldByName(u"ID").SetAsInteger(id);
                d.FieldByName(u"NAME").SetAsString(QStringLiteral("n%1").arg(id));
                d.Post();
            }
        });
    };
    ApplyDelta(db(), db(), QStringLiteral("CARGO"), added(100, 2));
    ApplyDelta(db(), db(), QStringLiteral("CARGO"), added(102, 2));
    // Both saves add two rows and so have the same shape; the second must reuse the statement of
    // the first.
    EXPECT_EQ(preparedCount(db(), QStringLiteral("INSERT INTO CARGO %")), 1);

    // More shapes in one save than the bound: the oldest make room inside
    // the transaction, and every row lands.
    std::vector<std::pair<QString, DeltaPacket>> shapes;
    // Delta n adds n rows, which gives 70 different shapes and 70 * 71 / 2 = 2,485 rows. Starting
    // each at 1000 * n keeps the IDs apart, since no delta has more than 70 rows.
    for (int n = 1; n <= 70; ++n)
        shapes.emplace_back(QStringLiteral("CARGO"), added(1000 * n, n));
    ApplyDeltas(db(), db(), shapes);
    EXPECT_LE(preparedCount(db(), QStringLiteral("%")), 64);
    EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM CARGO WHERE ID >= 1000")).text(0, 0),
              QStringLiteral("2485"));
    // Large statements are bounded by their parameters as well: the plans
    // of a few imports of thousands of rows do not stay with the connection.
    const auto keptParameters = [&] {
        return db()
            .Query(QStringLiteral("SELECT COALESCE(sum(cardinality(parameter_types)), 0) FROM pg_prepared_statements"))
            .value(0, 0)
            .toInt64();
    };
    for (int rows : {1300, 1310, 1320, 1330})
        ApplyDelta(db(), db(), QStringLiteral("CARGO"), added(100000 * rows, rows));
    // The lower limit shows that large statements are still kept, so the upper one is not met by
    // dropping them all. At three parameters a row, the 5,260 rows would come to 15,780 if
    // everything stayed.
    EXPECT_GT(keptParameters(), 2000);
    EXPECT_LE(keptParameters(), 8192);
    EXPECT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM CARGO WHERE ID >= 100000000")).text(0, 0),
              QStringLiteral("5260"));

    struct Refusal {
        const char *what;
        const char *guard; // made before the save, dropped after
    };
    const Refusal refusals[] = {
        {"a duplicate key", nullptr},
        {"a guard's refusal",
         "CREATE FUNCTION cargo_guard() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
         " IF NEW.ID < 100 THEN RAISE EXCEPTION '对不起，单据已经记账，不能修改' USING ERRCODE = 'QP002'; END IF;"
         " RETURN NEW; END $$"},
        {"a policy's refusal (a state a stale preparation also gives)",
         "CREATE FUNCTION cargo_guard() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
         " IF NEW.ID < 100 THEN RAISE EXCEPTION 'new row violates row-level security policy' USING ERRCODE = '42501'; "
         "END IF;"
         " RETURN NEW; END $$"},
    };
    const QString insert = QStringLiteral("INSERT INTO CARGO (ID,NAME,PRICE) VALUES ($1,$2,$3)");
    // Source of IDs that must be accepted: 501 to 503 are unused and lie above the 100 below which
    // both guards refuse.
    int good = 500;
    for (const Refusal &refusal : refusals) {
        if (refusal.guard) {
            db().ExecuteSql(QString::fromUtf8(refusal.guard));
            db().ExecuteSql(QStringLiteral("CREATE TRIGGER cargo_guard BEFORE INSERT ON CARGO"
                                           " FOR EACH ROW EXECUTE FUNCTION cargo_guard()"));
        }
        // ID 50 is free, as makeCargo stops at 45, so only the guard can refuse it.
        const int id = refusal.guard ? 50 : 1; // row 1 is there already
        const DeltaPacket refused = added(id, 1);
        // Runs the plain one-row INSERT in a transaction of its own to get the reference wording.
        // ThrownMessage gives an empty text when nothing is thrown, hence the assertion that
        // follows.
        const QString expected = ThrownMessage([&] {
            DbTransaction unit(db());
            db().ExecuteSql(insert, {Variant(id), Variant(QStringLiteral("n%1").arg(id)), Variant()});
        });
        ASSERT_FALSE(expected.isEmpty()) << refusal.what;
        const QStringList before = cargoRows();
        for (int use = 0; use < 2; ++use) {
            EXPECT_EQ(ThrownMessage([&] { ApplyDelta(db(), db(), QStringLiteral("CARGO"), refused); }), expected)
                << refusal.what;
            EXPECT_EQ(cargoRows(), before) << refusal.what;
        }
        // A save whose unit begins with its first statement, as the server's
        // do outside a client's transaction.
        EXPECT_EQ(ThrownMessage([&] {
                      ApplyDeltas(db(), db(), {{QStringLiteral("CARGO"), refused}},
                                  QStringLiteral("SET LOCAL lock_timeout = '5s'"));
                  }),
                  expected)
            << refusal.what;
        // ApplyDeltas began this transaction itself, so it must also have ended it on failure. SET
        // LOCAL lasts only as long as the transaction, so the timeout goes with it.
        EXPECT_FALSE(db().InTransaction()) << refusal.what;
        EXPECT_EQ(cargoRows(), before) << refusal.what;
        // Inside a client's transaction, which stays usable.
        db().StartDbTransaction();
        EXPECT_EQ(ThrownMessage([&] { ApplyDelta(db(), db(), QStringLiteral("CARGO"), refused); }), expected)
            << refusal.what;
        // Saving a good row after the refusal and committing it shows that the failure did not
        // abort the client's transaction; the table grows by exactly this one row.
        ApplyDelta(db(), db(), QStringLiteral("CARGO"), added(++good, 1));
        db().CommitDbTransaction();
        EXPECT_EQ(cargoRows().size(), before.size() + 1) << refusal.what;
        // The trigger goes first, because PostgreSQL will not drop a function that a trigger still
        // uses. Both must be gone before the next case creates them again under the same names.
        if (refusal.guard) {
            db().ExecuteSql(QStringLiteral("DROP TRIGGER cargo_guard ON CARGO"));
            db().ExecuteSql(QStringLiteral("DROP FUNCTION cargo_guard()"));
        }
    }
}

// A statement prepared before its table was retyped or made anew, before the
// search path changed or after the session dropped its statements, still
// saves, as the statement run afresh would.
TEST_F(DbDataSetsTest, PreparedSavesSurviveChangesOfTheirTables)
{
    makeCargo();
    const QString other = schema() + QStringLiteral("_other");
    // Kept so that the last case can append it to the new path and the end of the test can put it
    // back.
    const QString path = db().Query(QStringLiteral("SELECT current_setting('search_path')")).text(0, 0);
    // One edit and one new row: an UPDATE and an INSERT, both prepared by
    // the first save; the name is digits so that an integer column takes it.
    int next = 100;
    // Only builds the delta; ApplyDelta in the loop does the writing. Each call takes a new
    // number, 101 for the first case up to 105 for the last, so a value left from an earlier round
    // cannot pass for the new one.
    const auto save = [&] {
        ++next;
        const DeltaPacket delta =
            deltaOf(QStringLiteral("SELECT ID, NAME FROM CARGO WHERE ID = 1"), [&](ClientDataSet &d) {
                d.Edit();
                d.FieldByName(u"NAME").SetAsString(QString::number(next));
                d.Post();
                d.Append();
                d.FieldByName(u"ID").SetAsInteger(next);
                d.FieldByName(u"NAME").SetAsString(QString::number(next));
                d.Post();
            });
        return delta;
    };
    struct Change {
        const char *what;
        QString sql;
        bool nested; // saved inside a client's transaction
    };
    // The cases build on each other and must stay in this order. Retyping turns row 1's name '101'
    // into its length, 3, so the save of 102 has to find the row by its ID and not by its old
    // name. The remade tables each get a row 1, without which the UPDATE would find nothing.
    const Change changes[] = {
        {"first save", QString(), false},
        {"column retyped", QStringLiteral("ALTER TABLE CARGO ALTER COLUMN NAME TYPE integer USING length(NAME)"), true},
        {"table made anew",
         QStringLiteral("DROP TABLE CARGO; CREATE TABLE CARGO (ID bigint PRIMARY KEY, NAME numeric(9,2), PRICE text);"
                        " INSERT INTO CARGO (ID) VALUES (1)"),
         false},
        {"statements dropped", QStringLiteral("DEALLOCATE ALL"), true},
        {"another search path",
         QStringLiteral("CREATE SCHEMA %1; CREATE TABLE %1.CARGO (ID text PRIMARY KEY, NAME smallint);"
                        " INSERT INTO %1.CARGO VALUES ('1', 0); SET search_path TO %1, %2")
             .arg(other, path),
         true},
    };
    for (const Change &change : changes) {
        const DeltaPacket delta = save(); // shaped as the table was before
        // The texts are cut at "; ", so that sequence may stand only between statements, never
        // inside a literal. The empty text of the first case yields no statement.
        for (const QString &sql : change.sql.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            db().ExecuteSql(sql);
        // In PostgreSQL a failed statement aborts the open transaction until a rollback to a
        // savepoint. A nested save that meets an outdated statement must therefore recover without
        // losing the client's transaction.
        if (change.nested)
            db().StartDbTransaction();
        EXPECT_EQ(ThrownMessage([&] { ApplyDelta(db(), db(), QStringLiteral("CARGO"), delta); }), QString())
            << change.what;
        if (change.nested)
            db().CommitDbTransaction();
        // The first column shows the UPDATE of row 1, the second counts the row the INSERT added.
        // The casts to text let one query serve ID as integer, bigint and text. With the changed
        // search path, a save into the old table would show here as name 0 and count 0.
        const DbResult saved =
            db().Query(QStringLiteral("SELECT (SELECT NAME::text FROM CARGO WHERE ID::text = '1'), count(*) FROM CARGO"
                                      " WHERE ID::text = $1"),
                       {Variant(QString::number(next))});
        // After the table is made anew NAME is numeric(9,2) and reads as "103.00"; the part before
        // the point is compared.
        EXPECT_EQ(saved.text(0, 0).section(u'.', 0, 0), QString::number(next)) << change.what;
        EXPECT_EQ(saved.text(0, 1), QStringLiteral("1")) << change.what;
    }
    // The connection must stop looking in the extra schema before that is dropped. CASCADE is
    // needed because the schema still holds its CARGO table.
    db().ExecuteSql(QStringLiteral("SET search_path TO ") + path);
    db().ExecuteSql(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(other));
}
