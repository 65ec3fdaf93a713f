/*
 * Sends data commands as packets to a running server and checks both the reply and what the
 * database holds afterwards. A test prepares its tables through db(), sends a request with call()
 * or a fixture helper, and reads the tables back with rows(), which does not pass through the
 * command under test. Packets have no field names: a request must be written, and a reply read, in
 * the order the command defines. Many tests end with one more request or query, to show that a
 * refusal left neither changed data nor a broken session.
 */
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/SqlLiterals.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueRoutine.h"
#include "server/db/DbDataSets.h"
#include "server/tests/DataServerFixture.h"
#include "server/util/ServerRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace quendix;

namespace {

// getValue and exists put their question to the server as a client would, while rows asks the
// database directly; a test can so compare the two views.
class DataCommandsTest : public quendix::test::DataServerTest
{
protected:
    // CUSTNO holds at most 10 characters, and NAME and QTY may be null. Tests rely on both: one
    // provokes the length refusal, and others insert rows with only a key and a quantity.
    void makeCust()
    {
        db().ExecuteSql(QStringLiteral("CREATE TABLE CUST (CUSTNO varchar(10) PRIMARY KEY, NAME varchar(40), QTY integer)"));
    }

    // Several fields are asked for in one text, separated by semicolons, and the answer is then an
    // array in the same order.
    Variant getValue(const QString &fields, const QString &custNo)
    {
        MessageReader r = call(CMD_GETVALUE, [&](MessageWriter &w) {
            w.addByte(0);
            w.addShortText(QStringLiteral("CUST"));
            w.addShortText(fields);
            w.addShortText(QStringLiteral("CUSTNO"));
            w.addVariantList({Variant(custNo)});
        });
        EXPECT_EQ(r.code(), 0);
        // EXPECT_EQ does not stop the function, and a refusal carries an error text where the
        // value would be, so the code is tested again before reading.
        return r.code() == 0 ? readVariant(r) : Variant();
    }

    // The server answers with one byte, 1 for a row that is there. A refused request also returns
    // false, but only after it was recorded as a failure.
    bool exists(const QString &custNo)
    {
        MessageReader r = call(CMD_GETVALUE_IS, [&](MessageWriter &w) {
            w.addByte(0);
            w.addShortText(QStringLiteral("CUST"));
            w.addShortText(QStringLiteral("CUSTNO"));
            w.addVariantList({Variant(custNo)});
        });
        EXPECT_EQ(r.code(), 0);
        return r.code() == 0 && r.readByte() == 1;
    }

    // A posting log, the catalogue's dispatcher and a rule for type 3 that
    // writes to the log.
    void installPostingRule()
    {
        db().ExecuteSql(QStringLiteral(
            "CREATE TABLE POSTLOG (CORPNO integer, DJBH text, DJLX integer, FX integer, USERID integer)"));
        // User 7 of company 1 may post and take back type 3, and post type 5.
        db().ExecuteSql(QStringLiteral("ALTER TABLE USERS ADD CORPNO integer, ADD RIGHTNO integer"));
        db().ExecuteSql(QStringLiteral("UPDATE USERS SET CORPNO = 1, RIGHTNO = 0"));
        db().ExecuteSql(QStringLiteral("CREATE TABLE RIGHTSITM (USERID integer, ID integer, ITEM_ID integer)"));
        // Type 5 gets a right but no user_execdj_5 function is made, so its posting is refused for
        // the missing rule.
        db().ExecuteSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 3, 4), (7, 3, 5), (7, 5, 4)"));
        // The catalogue's dispatcher, and a posting rule for document type 3.
        const CatalogueFiles catalogue = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
        // The iterator points into catalogue.functions, so the catalogue must stay alive until the
        // routine is installed.
        const auto dispatcher =
            std::find_if(catalogue.functions.begin(), catalogue.functions.end(),
                         [](const CatalogueRoutine &r) { return r.name == QStringLiteral("USER_EXECDJ"); });
        ASSERT_NE(dispatcher, catalogue.functions.end());
        dispatcher->install(db());
        // BUSY loses a conflict once, as a deadlock victim would; STUCK every time.
        // The sequence is not rolled back with the failed try.
        db().ExecuteSql(QStringLiteral("CREATE SEQUENCE tries"));
        // The log row is written before anything can fail, so a row left in POSTLOG by a refused
        // posting would show that its work was not undone. For BUSY the first nextval gives 1 and
        // raises a serialization failure; the next try gets 2 and passes. BAD fails without an
        // exception, by answering 1.
        db().ExecuteSql(QStringLiteral(
            "CREATE FUNCTION user_execdj_3(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer, fuserid integer)"
            " RETURNS integer LANGUAGE plpgsql AS $$ BEGIN"
            " INSERT INTO postlog VALUES (fcorpno, fdjbh, fdjlx, ffx, fuserid);"
            " IF fdjbh = 'BUSY' AND nextval('tries') = 1 THEN"
            "  RAISE EXCEPTION 'could not serialize access' USING ERRCODE = '40001'; END IF;"
            " IF fdjbh = 'STUCK' THEN RAISE EXCEPTION 'deadlock detected' USING ERRCODE = '40P01'; END IF;"
            " RETURN CASE WHEN fdjbh = 'BAD' THEN 1 ELSE 0 END; END $$"));
        // The sessions' posting routine the session privileges make, without
        // their rights: user 7 posts, a failed answer is refused.
        db().ExecuteSql(QStringLiteral(
            "CREATE FUNCTION qov_post_document(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer)"
            " RETURNS integer LANGUAGE plpgsql AS $$ BEGIN"
            " IF user_execdj(fcorpno, fdjbh, fdjlx, ffx, 7) <> 0 THEN"
            "  RAISE EXCEPTION '对不起,发生了不可预知的错误'; END IF;"
            " RETURN 0; END $$"));
    }

    // Each row becomes one text with its cells joined by '|'. A null reads "<null>", which keeps
    // it apart from an empty text, and numbers keep the engine's form, so a numeric(18,4) of 10
    // reads "10.0000". A query without rows gives an empty list.
    QStringList rows(const QString &sql)
    {
        QStringList out;
        const DbResult r = db().Query(sql);
        for (int i = 0; i < r.rowCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < r.columnCount(); ++c)
                cells.append(r.isNull(i, c) ? QStringLiteral("<null>") : r.text(i, c));
            out.append(cells.join(u'|'));
        }
        return out;
    }
};

} // namespace

TEST_F(DataCommandsTest, PagesOverTheWire)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE CARGO (ID integer PRIMARY KEY, NAME varchar(20), PRICE numeric(18,4))"));
    // IDs 1 to 45 with a price of one and a half times the ID, so the expected values of any row
    // can be worked out from its number.
    db().ExecuteSql(QStringLiteral("INSERT INTO CARGO SELECT g, 'item' || g, g * 1.5 FROM generate_series(1, 45) g"));
    const QString sql = QStringLiteral("SELECT * FROM CARGO ORDER BY ID");
    struct Case {
        uint16_t perPage;
        int32_t page;
        int count;
        int firstId;
    };
    // With 45 rows, page -1 returns them all, and so does a page size of 0xFFFF. Pages 0 and 1
    // both mean the first page of 20, and page 2 begins at ID 21.
    for (const Case &k : {Case{20, -1, 45, 1}, Case{0xFFFF, 1, 45, 1}, Case{20, 0, 20, 1}, Case{20, 1, 20, 1},
                          Case{20, 2, 20, 21}}) {
        MessageReader r = openDataSet(sql, k.perPage, k.page);
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
        ClientDataSet data;
        data.LoadFromStream(r.readBlock());
        EXPECT_EQ(data.RecordCount(), k.count) << "page " << k.page;
        EXPECT_EQ(data.FieldByName(u"ID").AsInteger(), k.firstId) << "page " << k.page;
    }

    // The same query as plain rows instead of a data set packet. Page 3 of 20 skips 40 rows and so
    // holds the last five, 41 to 45.
    MessageReader r = call(CMD_OPEN_ROWS, [&](MessageWriter &w) {
        w.addByte(0);
        w.addLongText(sql);
        w.addUInt16(20);
        w.addInt32(3);
    });
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    // The column count comes first and the row count after it; then each column gives its type, a
    // number and its name, and the row values follow.
    ASSERT_EQ(r.readInt32(), 3);
    ASSERT_EQ(r.readInt32(), 5);
    const FieldType types[] = {FieldType::ftInteger, FieldType::ftString, FieldType::ftBCD};
    const char *names[] = {"ID", "NAME", "PRICE"};
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(r.readByte(), static_cast<uint8_t>(types[f]));
        // Not checked, but it has to be read: the name comes after it.
        r.readInt32();
        EXPECT_EQ(r.readShortText(), QString::fromLatin1(names[f]));
    }
    const Variant first = readVariant(r);
    ASSERT_TRUE(first.isArray());
    EXPECT_EQ(first.array().element(0).toInt(), 41);
    EXPECT_EQ(first.array().element(1).toString(), QStringLiteral("item41"));
    // The price is 41 * 1.5 = 61.5, held with four decimals as 61.5 * 10000 = 615000.
    EXPECT_EQ(first.array().element(2).toDecimal().scaled(), 615000);
}

// A read of about a gigabyte against a limit of 8 MB: refused as soon as its
// packet passes the limit, the engine stopped, nothing held afterwards, and
// the session (and a transaction it had open) goes on.
TEST_F(DataCommandsTest, AReadPastTheResultLimitIsRefusedWithoutHoldingItsRows)
{
    // 8 * 1048576 = 8388608 bytes, less than a hundredth of what the query below would return.
    constexpr qsizetype limit = qsizetype(8) << 20;
    m_context.maxResultBytes = limit;
    const auto usedMiB = [] { return double(ProcessMemoryFigure()) / 10000.0; };
    const QString huge = QStringLiteral("SELECT g, repeat('x', 1000) AS memo FROM generate_series(1, 1000000) g");
    const QString small = QStringLiteral("SELECT g FROM generate_series(1, 3) g");
    const double before = usedMiB();
    // The second pass does the same inside an open transaction. An error in the engine would
    // normally leave that transaction aborted, so the small read and the commit after the refusal
    // show that it is still usable.
    for (const bool inTransaction : {false, true}) {
        if (inTransaction)
            ASSERT_EQ(call(CMD_START_TRANSACTION).code(), 0);
        const auto started = std::chrono::steady_clock::now();
        // Page -1 asks for all the rows, so it is the byte limit and not the paging that has to
        // end the read.
        MessageReader refused = openDataSet(huge, 0xFFFF, -1);
        EXPECT_EQ(refused.code(), ERR_SERVER_EXCEPTION);
        EXPECT_EQ(errorText(refused), ResultTooLargeText(limit));
        // The time limit notices a refusal that comes only after a slow read of the whole result,
        // and the memory check below notices rows that were collected before the refusal.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_LT(usedMiB() - before, 100.0);
        ClientDataSet after;
        load(after, small);
        EXPECT_EQ(after.RecordCount(), 3);
        if (inTransaction)
            ASSERT_EQ(call(CMD_COMMIT).code(), 0);
    }
}

// A day number beyond any calendar, as a key value or in a change log, is
// refused as a damaged packet; nothing is written and the session goes on.
TEST_F(DataCommandsTest, ADateBeyondAnyCalendarIsABadPacket)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE STAMPS (ID integer PRIMARY KEY, MADE timestamp)"));
    // Sends the day as the key value of a lookup, the shortest way for a client's date to reach
    // the server.
    const auto lookUp = [&](double day) {
        return call(CMD_GETVALUE, [&](MessageWriter &w) {
            w.addByte(0);
            w.addShortText(QStringLiteral("STAMPS"));
            w.addShortText(QStringLiteral("ID"));
            w.addShortText(QStringLiteral("MADE"));
            w.addVariantList({Variant::fromDate(day)});
        });
    };
    // All three are finite numbers outside the range of a signed 64-bit integer, which ends near
    // 9.22e18. 9.3e18 is only just beyond it, and -1e19 covers the negative side.
    for (const double day : {1e300, -1e19, 9.3e18})
        EXPECT_EQ(lookUp(day).code(), ERR_BAD_PACKET) << day;

    ClientDataSet stamps;
    load(stamps, QStringLiteral("SELECT * FROM STAMPS"));
    stamps.Append();
    stamps.FieldByName(u"ID").SetAsInteger(1);
    // An ordinary date with a long fraction, so that its eight bytes can be found again in the
    // change log.
    constexpr double marked = 45000.123456789;
    stamps.FieldByName(u"MADE").SetAsDateTime(marked);
    stamps.Post();
    // The data set is filled with a valid date and the impossible one is written over it
    // afterwards, so the rest of the change log stays well formed and only the date can be the
    // reason for the refusal.
    QByteArray delta = stamps.Delta();
    const QByteArray mark(reinterpret_cast<const char *>(&marked), sizeof marked);
    const qsizetype at = delta.indexOf(mark);
    // Without a match at would be -1, and the copy below would write in front of the buffer.
    ASSERT_GE(at, 0);
    constexpr double huge = 1e300;
    std::memcpy(delta.data() + at, &huge, sizeof huge);
    MessageReader refused = call(CMD_APPLY_UPDATES, [&](MessageWriter &w) {
        w.addByte(0);
        w.addInt32(1);
        w.addShortText(QStringLiteral("STAMPS"));
        w.addBlock(VariantToBytes(Variant::fromBytes(delta)));
    });
    // The exact code is left open here; the text is what ties the refusal to the date.
    EXPECT_NE(refused.code(), 0);
    EXPECT_TRUE(errorText(refused).contains(QStringLiteral("日期超出范围"))) << errorText(refused).toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT ID FROM STAMPS")), QStringList());

    // The same lookup with a valid date finds no row but answers 0, so the earlier refusals came
    // from the values and the session still works.
    EXPECT_EQ(lookUp(marked).code(), 0);
}

TEST_F(DataCommandsTest, LookupsAndKeyedWrites)
{
    makeCust();
    // Both kinds of quotes and a character outside ASCII have to come back unchanged, as they
    // would not if the value were pasted into the SQL without care.
    const QString quoted = QStringLiteral("O'Brien \"and\" 张");
    // Mode 3 runs against the empty table and the row is there afterwards; modes 1, 2 and 4 are
    // covered by the list further down.
    ASSERT_EQ(writeValue(QStringLiteral("CUST"), QStringLiteral("CUSTNO"), QStringLiteral("NAME;QTY"),
                         {Variant("C1")}, {Variant(quoted), Variant(5)}, 3).code(), 0);
    EXPECT_EQ(getValue(QStringLiteral("NAME"), QStringLiteral("C1")).toString(), quoted);
    const Variant both = getValue(QStringLiteral("NAME;QTY"), QStringLiteral("C1"));
    ASSERT_TRUE(both.isArray());
    EXPECT_EQ(both.array().element(1).toInt(), 5);
    // A key without a row is no error: getValue still expects code 0, and only the value shows
    // that nothing was found.
    EXPECT_EQ(getValue(QStringLiteral("NAME"), QStringLiteral("none")), Variant(QString()));
    EXPECT_TRUE(exists(QStringLiteral("C1")));
    // The quote belongs to the key. If it ended the SQL text early, the request would fail with an
    // error instead of answering that there is no such row.
    EXPECT_FALSE(exists(QStringLiteral("C'1")));

    struct Write {
        const char *key;
        int qty;
        int32_t mode;
        const char *expected; // CUST rows afterwards
    };
    // The order matters: each case works on the rows the one before it left, starting from C1 with
    // a quantity of 5.
    const Write writes[] = {
        {"C1", 6, 1, "C1|6"},         // update
        {"C2", 7, 2, "C1|6;C2|7"},    // update or insert: inserts
        {"C2", 8, 2, "C1|6;C2|8"},    // ... and updates
        {"C2", 9, 4, "C1|6;C2|8"},    // insert when missing: exists, nothing
        {"C3", 1, 4, "C1|6;C2|8;C3|1"},
    };
    for (const Write &k : writes) {
        EXPECT_EQ(writeValue(QStringLiteral("CUST"), QStringLiteral("CUSTNO"), QStringLiteral("QTY"),
                             {Variant(k.key)}, {Variant(k.qty)}, k.mode).code(), 0) << k.key << k.mode;
        EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO, QTY FROM CUST ORDER BY CUSTNO")).join(u';'),
                  QString::fromLatin1(k.expected)) << k.key << k.mode;
    }
    // The values just outside the accepted range of 1 to 4; the message ends with the mode that
    // was sent.
    for (int32_t mode : {0, 5}) {
        MessageReader r = writeValue(QStringLiteral("CUST"), QStringLiteral("CUSTNO"), QStringLiteral("QTY"),
                                     {Variant("C1")}, {Variant(1)}, mode);
        EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION);
        EXPECT_EQ(errorText(r), QStringLiteral("对不起，WRITEVALUE函数IS_ADD参数只能接受1..4范围") + QString::number(mode));
    }

    // The last text is the rest of the SQL statement, with condition and order. C3 has a quantity
    // of 1 and is left out by QTY > 5. The reply gives the number of rows and then one text for
    // each, its values joined by semicolons.
    MessageReader list = call(CMD_GETVALUE_LIST, [](MessageWriter &w) {
        w.addByte(0);
        w.addShortText(QStringLiteral("CUST"));
        w.addShortText(QStringLiteral("CUSTNO;QTY"));
        w.addLongText(QStringLiteral("WHERE QTY > 5 ORDER BY CUSTNO"));
    });
    ASSERT_EQ(list.code(), 0);
    ASSERT_EQ(list.readInt32(), 2);
    EXPECT_EQ(list.readLongText(), QStringLiteral("C1;6"));
    EXPECT_EQ(list.readLongText(), QStringLiteral("C2;8"));

    // The query returns C1, C2 and C3 in this order, and with 0 as the last number the answer is
    // the field of the final row.
    MessageReader last = call(CMD_GET_SQLFIELD, [](MessageWriter &w) {
        w.addByte(0);
        w.addLongText(QStringLiteral("SELECT CUSTNO FROM CUST ORDER BY CUSTNO"));
        w.addShortText(QStringLiteral("CUSTNO"));
        w.addInt32(0);
    });
    ASSERT_EQ(last.code(), 0);
    EXPECT_EQ(readVariant(last).toString(), QStringLiteral("C3"));

    EXPECT_EQ(call(CMD_DELETEVALUE, [](MessageWriter &w) {
                  w.addByte(0);
                  w.addShortText(QStringLiteral("CUST"));
                  w.addShortText(QStringLiteral("CUSTNO"));
                  w.addVariantList({Variant("C1")});
              }).code(), 0);
    EXPECT_FALSE(exists(QStringLiteral("C1")));
    EXPECT_EQ(call(CMD_EXECSQL, [](MessageWriter &w) {
                  w.addByte(1); // the system connection: the same database here
                  w.addLongText(QStringLiteral("DELETE FROM CUST WHERE CUSTNO='C2'"));
              }).code(), 0);
    EXPECT_FALSE(exists(QStringLiteral("C2")));
}

TEST_F(DataCommandsTest, NamesThatAreNotIdentifiersAreRefused)
{
    makeCust();
    // X is the table the injected text would drop. The count at the end of the test runs only if X
    // still exists.
    db().ExecuteSql(QStringLiteral("CREATE TABLE X (A integer)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO CUST VALUES ('C1', 'n', 1)"));
    const QString evil = QStringLiteral("CUST;DROP TABLE X");
    const QString evilField = QStringLiteral("NAME FROM CUST;DROP TABLE X;--");
    // A data set without changes gives an empty change log, so the CMD_APPLY_UPDATES request has
    // nothing wrong in it but the table name.
    ClientDataSet empty;
    load(empty, QStringLiteral("SELECT * FROM CUST"));
    // Each request puts an injected text in the place of one name and is otherwise complete and
    // valid, so the name is the only reason for a refusal. A new command that takes names from the
    // client belongs in this list. CMD_GET_KEYFIELDS has no leading connection byte.
    const std::vector<std::pair<uint16_t, std::function<void(MessageWriter &)>>> requests = {
        {CMD_GETVALUE, [&](MessageWriter &w) { w.addByte(0); w.addShortText(evil); w.addShortText(QStringLiteral("NAME"));
                                               w.addShortText(QStringLiteral("CUSTNO")); w.addVariantList({Variant("C1")}); }},
        {CMD_GETVALUE, [&](MessageWriter &w) { w.addByte(0); w.addShortText(QStringLiteral("CUST")); w.addShortText(evilField);
                                               w.addShortText(QStringLiteral("CUSTNO")); w.addVariantList({Variant("C1")}); }},
        {CMD_GETVALUE_IS, [&](MessageWriter &w) { w.addByte(0); w.addShortText(evil); w.addShortText(QStringLiteral("CUSTNO"));
                                                  w.addVariantList({Variant("C1")}); }},
        {CMD_WRITEVALUE, [&](MessageWriter &w) { w.addByte(0); w.addShortText(evil); w.addShortText(QStringLiteral("CUSTNO"));
                                                 w.addShortText(QStringLiteral("QTY")); w.addVariantList({Variant("C1")});
                                                 w.addVariantList({Variant(2)}); w.addInt32(1); }},
        {CMD_GETVALUE_LIST, [&](MessageWriter &w) { w.addByte(0); w.addShortText(evil); w.addShortText(QStringLiteral("NAME"));
                                                    w.addLongText(QString()); }},
        {CMD_DELETEVALUE, [&](MessageWriter &w) { w.addByte(0); w.addShortText(evil); w.addShortText(QStringLiteral("CUSTNO"));
                                                  w.addVariantList({Variant("C1")}); }},
        {CMD_GET_KEYFIELDS, [&](MessageWriter &w) { w.addShortText(evil); }},
        {CMD_APPLY_UPDATES, [&](MessageWriter &w) { w.addByte(0); w.addInt32(1); w.addShortText(evil);
                                                    w.addBlock(VariantToBytes(Variant::fromBytes(empty.Delta()))); }},
    };
    for (const auto &[code, fill] : requests) {
        MessageReader r = call(code, fill);
        EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION) << code;
        // The text matters as much as the code: a syntax error from the engine would also be a
        // server exception, but it would mean that the name had reached the SQL.
        EXPECT_TRUE(errorText(r).contains(QStringLiteral("不是有效的名称"))) << code;
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM X")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO, QTY FROM CUST")), QStringList{QStringLiteral("C1|1")});
}

TEST_F(DataCommandsTest, NamesThatReadAsValuesAreRefused)
{
    // "TRUE" or "1" as a key would match every row: "WHERE TRUE=$1".
    makeCust();
    db().ExecuteSql(QStringLiteral("INSERT INTO CUST VALUES ('C1', 'a', 1), ('C2', 'b', 2)"));
    // The whole table is kept for comparison, because a statement that went through could have
    // changed or deleted any of its rows.
    const QStringList before = rows(QStringLiteral("SELECT * FROM CUST ORDER BY CUSTNO"));
    // Constants, numbers and a keyword, and with CUST.TRUE a reserved word behind a valid table
    // name: each part between the dots has to be checked.
    for (const char *name : {"TRUE", "true", "1", "NULL", "1e3", "SELECT", "CUST.TRUE"}) {
        const QString key = QString::fromLatin1(name);
        MessageReader del = call(CMD_DELETEVALUE, [&](MessageWriter &w) {
            w.addByte(0);
            w.addShortText(QStringLiteral("CUST"));
            w.addShortText(key);
            // True is the value that would make "TRUE=$1" hold for each row, so a name that
            // slipped through would empty the table.
            w.addVariantList({Variant(true)});
        });
        EXPECT_EQ(del.code(), ERR_SERVER_EXCEPTION) << name;
        EXPECT_TRUE(errorText(del).contains(QStringLiteral("不是有效的名称"))) << name;
        // The same word is tried in turn as key, as written field and as table, since each of them
        // reaches the SQL at a different place.
        MessageReader write =
            writeValue(QStringLiteral("CUST"), key, QStringLiteral("NAME"), {Variant(1)}, {Variant("x")}, 1);
        EXPECT_EQ(write.code(), ERR_SERVER_EXCEPTION) << name;
        MessageReader field =
            writeValue(QStringLiteral("CUST"), QStringLiteral("CUSTNO"), key, {Variant("C1")}, {Variant("x")}, 1);
        EXPECT_EQ(field.code(), ERR_SERVER_EXCEPTION) << name;
        MessageReader table =
            writeValue(key, QStringLiteral("CUSTNO"), QStringLiteral("NAME"), {Variant("C1")}, {Variant("x")}, 1);
        EXPECT_EQ(table.code(), ERR_SERVER_EXCEPTION) << name;
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM CUST ORDER BY CUSTNO")), before);
}

// The engine's refusals reach the user as what happened and what to do,
// with the engine's text after it; a routine's own words stay as they are.
TEST_F(DataCommandsTest, TheEnginesRefusalsAreToldInTheUsersWords)
{
    makeCust();
    // These two rules are what the cases with a quantity of 200 and with a null name run into.
    db().ExecuteSql(QStringLiteral("ALTER TABLE CUST ADD CHECK (QTY < 100), ALTER NAME SET NOT NULL"));
    db().ExecuteSql(QStringLiteral("INSERT INTO CUST VALUES ('C1', 'a', 1)"));
    // RAISE EXCEPTION without an ERRCODE gives PostgreSQL's general state for raised errors, not
    // one of the states of the engine's own refusals. The expected message is therefore the
    // routine's text and nothing else.
    db().ExecuteSql(QStringLiteral("CREATE FUNCTION refuse() RETURNS void LANGUAGE plpgsql AS"
                                   " $$ BEGIN RAISE EXCEPTION '对不起，单据已经审核'; END $$"));
    const auto exec = [this](const QString &Sql) {
        return call(CMD_EXECSQL, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(Sql);
        });
    };
    // Opens the statement as a read. The WITH case begins like a query and returns rows, but it
    // contains an INSERT, which the engine's read-only transaction refuses.
    const auto readOnly = [this](const QString &Sql) {
        return call(CMD_OPEN_READONLY, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(Sql);
        });
    };
    struct Case {
        const char *sql;
        bool readOnly;
        const char *told; // the start of the message
        const char *engine; // what of the engine's text follows, "" for none
    };
    // Each statement breaks one rule: C1 exists already, 200 is not below 100, and C12345678901
    // has 12 characters where 10 are allowed.
    const Case cases[] = {
        {"INSERT INTO CUST VALUES ('C1', 'b', 2)", false, "对不起，数据和已有的记录重复", "duplicate key value"},
        {"INSERT INTO CUST VALUES ('C2', 'b', 200)", false, "对不起，数据不符合数据库的规则", "check constraint"},
        {"INSERT INTO CUST VALUES ('C2', NULL, 2)", false, "对不起，有必须填写的内容没有填写", "null value"},
        {"UPDATE CUST SET CUSTNO = 'C12345678901'", false, "对不起，输入的文字超过了允许的长度", "too long"},
        {"WITH x AS (INSERT INTO CUST VALUES ('C3', 'c', 3) RETURNING 1) SELECT * FROM x", true,
         "对不起，这项操作只能读取数据，不能修改", "read-only transaction"},
        {"SELECT refuse()", false, "对不起，单据已经审核", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        MessageReader r = c.readOnly ? readOnly(QString::fromUtf8(c.sql)) : exec(QString::fromUtf8(c.sql));
        EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION);
        const QString text = errorText(r);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.told))) << text.toStdString();
        // section() with 1 returns what follows the first separator, and an empty text when there
        // is none, so the check also fails if the details are missing.
        if (*c.engine)
            EXPECT_TRUE(text.section(QStringLiteral("\n详细信息："), 1).contains(QString::fromUtf8(c.engine)))
                << text.toStdString();
        else
            EXPECT_EQ(text, QString::fromUtf8(c.told));
    }
    // None of the refused statements left a row or changed the key of the one that was there.
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO FROM CUST")), QStringList{QStringLiteral("C1")});
}

TEST_F(DataCommandsTest, TheCatalogueFormMasterDotDotNamesTheMasterSchema)
{
    // Created without quotes, the name is stored in lower case; the request asks for it in
    // capitals and must still find it.
    db().ExecuteSql(QStringLiteral("CREATE TABLE master.dotdotprobe (ID integer PRIMARY KEY, NAME varchar(10))"));
    db().ExecuteSql(QStringLiteral("INSERT INTO master.dotdotprobe VALUES (1, 'one')"));
    MessageReader r = call(CMD_GETVALUE, [&](MessageWriter &w) {
        // A 1 here chooses the system connection; most of the other requests send 0.
        w.addByte(1);
        w.addShortText(QStringLiteral("MASTER..DOTDOTPROBE"));
        w.addShortText(QStringLiteral("NAME"));
        w.addShortText(QStringLiteral("ID"));
        w.addVariantList({Variant(1)});
    });
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(readVariant(r).toString(), QStringLiteral("one"));
    // One case for each part of the form: no table after the dots, a further dot inside the name,
    // a reserved word as the table, and a first part other than MASTER.
    for (const char *bad : {"MASTER..", "MASTER..A.B", "MASTER..TRUE", "OTHER..X"}) {
        MessageReader refused = call(CMD_GETVALUE, [&](MessageWriter &w) {
            w.addByte(1);
            w.addShortText(QString::fromLatin1(bad));
            w.addShortText(QStringLiteral("NAME"));
            w.addShortText(QStringLiteral("ID"));
            w.addVariantList({Variant(1)});
        });
        EXPECT_EQ(refused.code(), ERR_SERVER_EXCEPTION) << bad;
    }
    db().ExecuteSql(QStringLiteral("DROP TABLE master.dotdotprobe"));
}

TEST_F(DataCommandsTest, TheRefusedWordsAreTheDatabasesReservedOnes)
{
    // R and T are PostgreSQL's two reserved categories; words in T may still name a function or a
    // type, but not a column. When an engine brings other reserved words, this test fails until
    // ReservedSqlWords matches again.
    QStringList engine =
        rows(QStringLiteral("SELECT upper(word) FROM pg_get_keywords() WHERE catcode IN ('R', 'T') ORDER BY 1"));
    // Sorted again here, since the database orders by its own collation and QStringList may not;
    // both lists need the same order to be compared.
    engine.sort();
    QStringList ours = ReservedSqlWords();
    ours.sort();
    EXPECT_EQ(ours, engine);
}

TEST_F(DataCommandsTest, HeaderAndLinesAreSavedTogether)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE DOCHEAD (DJBH varchar(20) PRIMARY KEY, NOTE varchar(40))"));
    db().ExecuteSql(QStringLiteral("CREATE TABLE DOCLINE (DJBH varchar(20), LINENO integer, QTY numeric(18,4),"
                                   " PRIMARY KEY (DJBH, LINENO))"));
    const QString headSql = QStringLiteral("SELECT * FROM DOCHEAD ORDER BY DJBH");
    const QString lineSql = QStringLiteral("SELECT * FROM DOCLINE ORDER BY DJBH, LINENO");
    const QString headRows = QStringLiteral("SELECT * FROM DOCHEAD ORDER BY DJBH");
    const QString lineRows = QStringLiteral("SELECT DJBH, LINENO, QTY FROM DOCLINE ORDER BY DJBH, LINENO");
    {
        // Each block loads new data sets, so the change logs sent hold the changes of that block
        // alone.
        ClientDataSet head, lines;
        load(head, headSql);
        load(lines, lineSql);
        head.Append();
        head.FieldByName(u"DJBH").SetAsString(QStringLiteral("D1"));
        head.FieldByName(u"NOTE").SetAsString(QStringLiteral("first"));
        head.Post();
        for (int i = 1; i <= 3; ++i) {
            lines.Append();
            lines.FieldByName(u"DJBH").SetAsString(QStringLiteral("D1"));
            lines.FieldByName(u"LINENO").SetAsInteger(i);
            lines.FieldByName(u"QTY").SetAsDecimal(Decimal::fromInt(i * 10));
            lines.Post();
        }
        // Both tables travel in one request, the header before its lines, and the server saves
        // them as a unit.
        MessageReader r = apply({{QStringLiteral("DOCHEAD"), &head}, {QStringLiteral("DOCLINE"), &lines}});
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    }
    EXPECT_EQ(rows(headRows), QStringList{QStringLiteral("D1|first")});
    EXPECT_EQ(rows(lineRows), QStringList({QStringLiteral("D1|1|10.0000"), QStringLiteral("D1|2|20.0000"),
                                           QStringLiteral("D1|3|30.0000")}));
    {
        // A key edit, a deletion and a set-to-null.
        ClientDataSet head, lines;
        load(head, headSql);
        load(lines, lineSql);
        head.Edit();
        head.FieldByName(u"NOTE").Clear();
        head.Post();
        // Locate makes the row current; Edit and Delete then work on whichever row that is.
        lines.Locate(QStringLiteral("LINENO"), Variant(2));
        lines.Edit();
        lines.FieldByName(u"LINENO").SetAsInteger(20);
        lines.Post();
        lines.Locate(QStringLiteral("LINENO"), Variant(3));
        lines.Delete();
        MessageReader r = apply({{QStringLiteral("DOCHEAD"), &head}, {QStringLiteral("DOCLINE"), &lines}});
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    }
    // Kept as the state that the failing save in the last block must leave untouched.
    const QStringList heads = rows(headRows);
    const QStringList stored = rows(lineRows);
    EXPECT_EQ(heads, QStringList{QStringLiteral("D1|<null>")});
    EXPECT_EQ(stored, QStringList({QStringLiteral("D1|1|10.0000"), QStringLiteral("D1|20|20.0000")}));
    {
        // The header change comes first; the duplicate line fails: neither stays.
        ClientDataSet head, lines;
        load(head, headSql);
        load(lines, lineSql);
        head.Edit();
        head.FieldByName(u"NOTE").SetAsString(QStringLiteral("changed"));
        head.Post();
        lines.Append();
        lines.FieldByName(u"DJBH").SetAsString(QStringLiteral("D1"));
        lines.FieldByName(u"LINENO").SetAsInteger(1);
        lines.Post();
        MessageReader r = apply({{QStringLiteral("DOCHEAD"), &head}, {QStringLiteral("DOCLINE"), &lines}});
        EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION);
        // The constraint belongs to DOCLINE: the save failed at its line, not at the header, whose
        // change therefore had to be undone.
        EXPECT_TRUE(errorText(r).contains(QStringLiteral("docline_pkey"))) << errorText(r).toStdString();
    }
    EXPECT_EQ(rows(headRows), heads);
    EXPECT_EQ(rows(lineRows), stored);
}

TEST_F(DataCommandsTest, BlobsRoundTrip)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE PIC (ID integer PRIMARY KEY, IMG bytea)"));
    // More than 65535 bytes, so a length kept in 16 bits would not be enough for it.
    QByteArray bytes(70000, '\0');
    // Steps of 7 run through all 256 byte values before they repeat, zero bytes included, so a
    // conversion to text on the way would show.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_EQ(call(CMD_WRITE_BLOB, [&](MessageWriter &w) {
                  // The block takes the place of $1 in the statement, and the type byte before it
                  // says what kind of value it is.
                  w.addByte(0);
                  w.addLongText(QStringLiteral("INSERT INTO PIC (ID, IMG) VALUES (1, $1)"));
                  w.addByte(static_cast<uint8_t>(FieldType::ftBlob));
                  w.addBlock(bytes);
              }).code(), 0);
    auto readBlob = [&](const char *sql) {
        return call(CMD_READ_BLOB, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(QString::fromLatin1(sql));
        });
    };
    MessageReader found = readBlob("SELECT IMG FROM PIC WHERE ID=1");
    ASSERT_EQ(found.code(), 0);
    // The first byte says whether there was a row, and the block follows only after a 1.
    EXPECT_EQ(found.readByte(), 1);
    EXPECT_EQ(found.readBlock(), bytes);
    MessageReader none = readBlob("SELECT IMG FROM PIC WHERE ID=2");
    ASSERT_EQ(none.code(), 0);
    EXPECT_EQ(none.readByte(), 0);
    // With no row the reply ends after the 0; a client must not go on to read a block.
    EXPECT_TRUE(none.atEnd());
    // ID is an integer column. The refusal names it, and does not send its value as if it were a
    // blob.
    MessageReader wrong = readBlob("SELECT ID FROM PIC");
    EXPECT_EQ(wrong.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(errorText(wrong), QStringLiteral("对不起,您要返回的字段\"ID\"不是BLOB类型"));
}

TEST_F(DataCommandsTest, DocumentNumbersAndPostingUseTheSessionUser)
{
    // The function builds the number from year, month, company and type, so the answer shows where
    // each number of the request ended up.
    db().ExecuteSql(QStringLiteral(
        "CREATE FUNCTION user_getdjbh(fcorpno integer, fyear integer, fmonth integer, fdjlx integer, OUT frefdjbh text)"
        " LANGUAGE sql AS $$ SELECT fyear || '-' || fmonth || '-' || fcorpno || '-' || fdjlx $$"));
    installPostingRule();

    // The request gives year, month, company and type, four different values. Two of them
    // exchanged on the way to the function would change the expected 2024-5-1-3.
    MessageReader number = call(CMD_GET_DJBH, [](MessageWriter &w) {
        w.addInt32(2024);
        w.addInt32(5);
        w.addInt32(1);
        w.addInt32(3);
    });
    ASSERT_EQ(number.code(), 0) << errorText(number).toStdString();
    EXPECT_EQ(number.readShortText(), QStringLiteral("2024-5-1-3"));

    struct Case {
        int32_t type;
        const char *djbh;
        int32_t direction;
        const char *error; // nullptr: posted
    } cases[] = {
        {3, "D1", -1, nullptr},
        {3, "D2", 1, nullptr},
        {3, "BAD", 1, "对不起,发生了不可预知的错误"}, // the rule's answer 1; its row is undone
        {5, "D3", 1, "对不起，单据类型“5”还没有记账规则"},
        {3, "D4", 0, "对不起，记账方向“0”不正确，只能是1或-1"},
        {3, "BUSY", 1, nullptr}, // posted at the second try
        {3, "STUCK", 1, "对不起，单据“STUCK”和其他用户同时处理的单据发生冲突，没有记账，请稍后再试"},
    };
    // The cases share one log table and one session, so the later ones also show that a refusal
    // leaves the session fit for the next posting.
    for (const Case &c : cases) {
        MessageReader r = call(CMD_DJEXEC, [&](MessageWriter &w) {
            w.addInt32(1);
            w.addInt32(c.type);
            w.addShortText(QString::fromLatin1(c.djbh));
            w.addInt32(c.direction);
            w.addInt32(99); // a user the client claims to be
        });
        if (!c.error) {
            EXPECT_EQ(r.code(), 0) << c.djbh << ": " << errorText(r).toStdString();
        } else {
            EXPECT_EQ(r.code(), ERR_SERVER_EXCEPTION) << c.djbh;
            EXPECT_EQ(errorText(r), QString::fromUtf8(c.error)) << c.djbh;
        }
    }
    // Columns are company, number, type, direction and user. The user is 7, the one logged on, and
    // not the 99 sent in the request. BUSY stands there once although its rule ran twice, because
    // the failed try was rolled back; BAD and STUCK have no row for the same reason.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT * FROM POSTLOG ORDER BY DJBH")),
        QStringList({QStringLiteral("1|BUSY|3|1|7"), QStringLiteral("1|D1|3|-1|7"), QStringLiteral("1|D2|3|1|7")}));
}

// The till's save and posting in one request: a refused save posts nothing;
// a refused posting leaves the save, and the reply carries the refusal as
// DJEXEC answers it.
TEST_F(DataCommandsTest, SaveAndPostInOneRequest)
{
    makeCust();
    installPostingRule();
    struct Case {
        const char *number;
        bool saved;
        const char *refusal; // nullptr: posted
    } cases[] = {
        {"S1", true, nullptr},
        {"BAD", true, "对不起,发生了不可预知的错误"},
        {"S1", false, nullptr}, // the number is taken: the save is refused
        {"BUSY", true, nullptr}, // posted at the second try
        {"STUCK", true, "对不起，单据“STUCK”和其他用户同时处理的单据发生冲突，没有记账，请稍后再试"},
        {"LATE", false, nullptr}, // the commit fails: neither is kept
    };
    // This function runs from a deferred constraint trigger, at the commit and not at the insert.
    // Saving and posting LATE therefore both succeed first, and only the end of the transaction
    // fails.
    db().ExecuteSql(QStringLiteral("CREATE FUNCTION late() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                                   " RAISE EXCEPTION 'refused at commit'; END $$"));
    db().ExecuteSql(
        QStringLiteral("CREATE CONSTRAINT TRIGGER late AFTER INSERT ON POSTLOG DEFERRABLE INITIALLY DEFERRED"
                       " FOR EACH ROW WHEN (NEW.DJBH = 'LATE') EXECUTE FUNCTION late()"));
    for (const Case &c : cases) {
        ClientDataSet cust;
        // The condition is never true, so only the columns are loaded and the change log holds
        // just the row appended below.
        load(cust, QStringLiteral("SELECT * FROM CUST WHERE 1=0"));
        cust.Append();
        cust.FieldByName(u"CUSTNO").SetAsString(QString::fromLatin1(c.number));
        // Saves expected to fail carry 2 instead of 1. The second S1 would show as S1|2 at the end
        // if it had replaced the first.
        cust.FieldByName(u"QTY").SetAsInteger(c.saved ? 1 : 2);
        cust.Post();
        MessageReader r = call(CMD_APPLY_UPDATES_DJEXEC, [&](MessageWriter &w) {
            // The changed tables come first, then company, type, number, direction and the claimed
            // user, the same five values in the same order as in CMD_DJEXEC.
            writeDeltas(w, {{QStringLiteral("CUST"), &cust}});
            w.addInt32(1);
            w.addInt32(3);
            w.addShortText(QString::fromLatin1(c.number));
            w.addInt32(1);
            w.addInt32(99);
        });
        if (!c.saved) {
            EXPECT_NE(r.code(), 0) << c.number;
            // S1 was saved by the first case, so finding it shows both that the session still
            // answers and that the refused saves did not remove it.
            EXPECT_TRUE(exists(QStringLiteral("S1"))) << c.number << ": the session goes on";
            continue;
        }
        // The code speaks for the save alone: it is 0 even when the posting was refused, and only
        // the body tells the two apart.
        ASSERT_EQ(r.code(), 0) << c.number << ": " << errorText(r).toStdString();
        if (!c.refusal) {
            EXPECT_EQ(r.readByte(), 1) << c.number;
        } else {
            // After a 0 byte come the error code and the text of the refused posting, which a
            // client has to read from the body of an otherwise successful reply.
            EXPECT_EQ(r.readByte(), 0) << c.number;
            EXPECT_EQ(r.readInt16(), ERR_SERVER_EXCEPTION) << c.number;
            EXPECT_EQ(r.readShortText(), QString::fromUtf8(c.refusal)) << c.number;
        }
        EXPECT_TRUE(r.atEnd()) << c.number;
    }
    // BAD and STUCK are kept here but missing from POSTLOG below: their save stayed and their
    // posting did not. LATE is in neither table.
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO, QTY FROM CUST ORDER BY 1")),
              QStringList({QStringLiteral("BAD|1"), QStringLiteral("BUSY|1"), QStringLiteral("S1|1"),
                           QStringLiteral("STUCK|1")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM POSTLOG ORDER BY DJBH")),
              QStringList({QStringLiteral("1|BUSY|3|1|7"), QStringLiteral("1|S1|3|1|7")}));
}

// A save of a header and its lines with the posting: both statements go to
// the engine with the posting and the save's BEGIN, and the refusal of
// either is the save's, as the save alone answers it, with nothing kept.
TEST_F(DataCommandsTest, AStatementOfASaveWithItsPostingFailsAsTheSave)
{
    makeCust();
    installPostingRule();
    // The check on QTY is what refuses the line of L1, which is sent with -1.
    db().ExecuteSql(QStringLiteral("CREATE TABLE CUSTITEM (CUSTNO varchar(10), ITEMNO integer,"
                                   " QTY integer CHECK (QTY > 0), PRIMARY KEY (CUSTNO, ITEMNO))"));
    // Builds the same header and line for either command and adds the posting values only for the
    // combined one, so the two replies can be compared directly.
    const auto send = [&](const char *number, int qty, uint16_t code) {
        ClientDataSet head, items;
        load(head, QStringLiteral("SELECT * FROM CUST WHERE 1=0"));
        load(items, QStringLiteral("SELECT * FROM CUSTITEM WHERE 1=0"));
        head.Append();
        head.FieldByName(u"CUSTNO").SetAsString(QString::fromLatin1(number));
        head.FieldByName(u"QTY").SetAsInteger(1);
        head.Post();
        items.Append();
        items.FieldByName(u"CUSTNO").SetAsString(QString::fromLatin1(number));
        items.FieldByName(u"ITEMNO").SetAsInteger(1);
        items.FieldByName(u"QTY").SetAsInteger(qty);
        items.Post();
        return call(code, [&](MessageWriter &w) {
            writeDeltas(w, {{QStringLiteral("CUST"), &head}, {QStringLiteral("CUSTITEM"), &items}});
            if (code == CMD_APPLY_UPDATES_DJEXEC) {
                w.addInt32(1);
                w.addInt32(3);
                w.addShortText(QString::fromLatin1(number));
                w.addInt32(1);
                w.addInt32(99);
            }
        });
    };
    // Saves and posts L0, which also takes the number that the second case below tries to use
    // again.
    MessageReader posted = send("L0", 1, CMD_APPLY_UPDATES_DJEXEC);
    ASSERT_EQ(posted.code(), 0) << errorText(posted).toStdString();
    EXPECT_EQ(posted.readByte(), 1);
    struct Case {
        const char *number;
        int qty;
    } cases[] = {
        {"L1", -1}, // the lines are refused
        {"L0", 1}, // the header's number is taken
    };
    for (const Case &c : cases) {
        // The plain save goes first to give the expected refusal. It keeps nothing, so the
        // combined request finds the same tables and must answer with the same code and text.
        MessageReader alone = send(c.number, c.qty, CMD_APPLY_UPDATES);
        ASSERT_NE(alone.code(), 0) << c.number;
        MessageReader together = send(c.number, c.qty, CMD_APPLY_UPDATES_DJEXEC);
        EXPECT_EQ(together.code(), alone.code()) << c.number;
        EXPECT_EQ(errorText(together).toStdString(), errorText(alone).toStdString()) << c.number;
    }
    // L1's header was valid in itself; its absence shows that it was undone together with the
    // refused line, and the log shows that no posting ran for it.
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO FROM CUST ORDER BY 1")), QStringList{QStringLiteral("L0")});
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO FROM CUSTITEM ORDER BY 1")), QStringList{QStringLiteral("L0")});
    EXPECT_EQ(rows(QStringLiteral("SELECT DJBH FROM POSTLOG")), QStringList{QStringLiteral("L0")});
    EXPECT_TRUE(exists(QStringLiteral("L0"))) << "the session goes on";
}

TEST_F(DataCommandsTest, BatchRunsInOneTransaction)
{
    makeCust();
    db().ExecuteSql(QStringLiteral("INSERT INTO CUST VALUES ('OLD', 'old', 1)"));
    // Writes one entry of a batch: table, SQL, number of columns, number of rows, then type, size
    // and name of each column, and last one block for each row. The counts must match what
    // follows, because the reader has nothing else to go by.
    auto entry = [](MessageWriter &w, const char *sql, const std::vector<const char *> &keys) {
        w.addShortText(QStringLiteral("CUST"));
        w.addLongText(QString::fromLatin1(sql));
        w.addInt32(2);
        w.addInt32(static_cast<int32_t>(keys.size()));
        w.addByte(static_cast<uint8_t>(FieldType::ftString));
        w.addInt32(10);
        w.addShortText(QStringLiteral("CUSTNO"));
        w.addByte(static_cast<uint8_t>(FieldType::ftInteger));
        w.addInt32(-1);
        w.addShortText(QStringLiteral("QTY"));
        for (const char *key : keys) {
            // A row is its values written one after the other without names, so they have to keep
            // the order of the columns above: CUSTNO, then QTY.
            QByteArray row;
            WriteVariant(Variant(key), row);
            WriteVariant(Variant(5), row);
            w.addBlock(row);
        }
    };
    // The last entry collides: the delete and the first rows are undone.
    MessageReader failed = call(CMD_EXEC_BATCH, [&](MessageWriter &w) {
        w.addByte(0);
        w.addInt32(1);
        w.addInt32(2);
        // This entry alone would succeed: OLD is deleted, and N1 and N2 are inserted. The next one
        // inserts N1 again and breaks the primary key.
        entry(w, "DELETE FROM CUST", {"N1", "N2"});
        entry(w, "SELECT 1", {"N1"});
    });
    EXPECT_EQ(failed.code(), ERR_SERVER_EXCEPTION);
    // OLD is back and N1 and N2 are gone, so the entries do not commit one by one.
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO FROM CUST")), QStringList{QStringLiteral("OLD")});
    // Mode 2 inserts the rows and never runs the SQL.
    MessageReader inserted = call(CMD_EXEC_BATCH, [&](MessageWriter &w) {
        w.addByte(0);
        w.addInt32(2);
        w.addInt32(1);
        entry(w, "DELETE FROM CUST", {"N1"});
    });
    ASSERT_EQ(inserted.code(), 0) << errorText(inserted).toStdString();
    // OLD is still there beside N1, which it would not be if the DELETE had been run.
    EXPECT_EQ(rows(QStringLiteral("SELECT CUSTNO FROM CUST ORDER BY CUSTNO")),
              QStringList({QStringLiteral("N1"), QStringLiteral("OLD")}));
}

TEST_F(DataCommandsTest, OnlyCheckedUsersRunData)
{
    // Dropping the user table would be easy to notice: the query at the end of the test would
    // fail.
    auto dropUsers = [](quendix::test::WireTestClient &c) {
        MessageWriter w;
        w.reset();
        w.addByte(0);
        w.addLongText(QStringLiteral("DROP TABLE USERS"));
        c.send(CMD_EXECSQL, w);
        return c.reply().code();
    };
    // This client never logs on, so its request is refused before there is any session user.
    quendix::test::WireTestClient fresh(m_listener->port());
    EXPECT_EQ(dropUsers(fresh), ERR_SERVER_EXCEPTION);
    quendix::test::WireTestClient unchecked(m_listener->port());
    // Logged on without the connect flag: no database to run it in.
    ASSERT_EQ(unchecked.login(false).code(), 0);
    MessageWriter w;
    w.addByte(0);
    w.addLongText(QStringLiteral("DROP TABLE USERS"));
    unchecked.send(CMD_EXECSQL, w);
    MessageReader refused = unchecked.reply();
    EXPECT_EQ(refused.code(), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(errorText(refused), QStringLiteral("对不起，程序服务器和数据库之间没有建立连接"));
    // User 7 is the only one in the table; reading it shows that neither client's DROP was carried
    // out.
    EXPECT_EQ(rows(QStringLiteral("SELECT USERID FROM USERS")), QStringList{QStringLiteral("7")});
}
