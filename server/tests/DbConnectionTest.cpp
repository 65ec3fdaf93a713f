/*
 * Tests the database layer against a real PostgreSQL server: look-ups, keyed writes, blobs,
 * transactions, prepared statements, reconnecting, type conversion and maintenance. The fixture
 * gives each test a cust table with two known rows, and many tests prove that something did not
 * happen by counting two rows again afterwards. Errors are checked by their SQLSTATE or message
 * text, since callers tell failures apart by these. Tests that need a lock holder, a killed
 * session or a watched statement open further connections beside db().
 */
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/tests/ThrownMessage.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbError.h"
#include "server/db/DbFieldValues.h"
#include "server/db/DbRoutines.h"
#include "server/db/DbTransaction.h"
#include "server/db/DeadlineScheduler.h"
#include "server/db/StatementWatch.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <functional>

using namespace quendix;
using namespace quendix::test;

namespace {

// A look-up of several fields answers one array, its elements in the order the fields were named,
// counted from 0.
Variant item(const Variant &array, int i)
{
    return array.array().element(i);
}

// The two rows differ on purpose: C1 has a value in each column, while C2 has trailing blanks, a
// negative amount, a NULL date and false. Changing them changes the expected values in many tests.
class DbConnectionTest : public PrivateClusterTest
{
protected:
    void SetUp() override
    {
        PrivateClusterTest::SetUp();
        db().ExecuteSql(QStringLiteral("CREATE TABLE cust (code varchar(10) PRIMARY KEY, name varchar(40),"
                                       " amount numeric(18,4), born timestamp, active boolean)"));
        db().ExecuteSql(QStringLiteral("INSERT INTO cust VALUES ('C1', 'Alice', 12.3456, '2001-02-03 04:05:06', true),"
                                       " ('C2', 'Bob  ', -1, NULL, false)"));
    }

    // Answers an empty text for a row that does not exist too, so a test that cares about the
    // difference has to ask RowExists as well.
    QString nameOf(const QString &code)
    {
        return LookupFieldValues(db(), QStringLiteral("cust"), QStringLiteral("NAME"), QStringLiteral("CODE"),
                                 {Variant(code)})
            .toString();
    }

    // The alias n is asked for as "N", because result columns carry upper-case names.
    int64_t custRows()
    {
        return GetSqlField(db(), QStringLiteral("SELECT count(*) AS n FROM cust"), QStringLiteral("N"), true).toInt64();
    }
};

} // namespace

TEST_F(DbConnectionTest, LookupsAnswerValuesOrTheEmptyValuesOfTheTypes)
{
    const Variant found = LookupFieldValues(db(), QStringLiteral("cust"), QStringLiteral("NAME;AMOUNT;BORN;ACTIVE"),
                                            QStringLiteral("CODE"), {Variant("C1")});
    EXPECT_EQ(item(found, 0).toString(), QStringLiteral("Alice"));
    // fromScaled counts in ten-thousandths: 123456 is 12.3456, matching the four decimals of
    // numeric(18,4).
    EXPECT_EQ(item(found, 1), Variant(Decimal::fromScaled(123456)));
    EXPECT_EQ(DateTimeValue::toSqlText(item(found, 2).toDateValue()), QStringLiteral("2001-02-03 04:05:06"));
    EXPECT_TRUE(item(found, 3).toBool());

    // No row is no error: the answer still has four elements, typed by their columns, so a caller
    // can use them without checking. They are empty text, zero, today and false.
    const Variant missing = LookupFieldValues(db(), QStringLiteral("cust"), QStringLiteral("NAME;AMOUNT;BORN;ACTIVE"),
                                              QStringLiteral("CODE"), {Variant("NONE")});
    EXPECT_EQ(item(missing, 0), Variant(QString()));
    EXPECT_EQ(item(missing, 1), Variant(Decimal()));
    // Only the day is compared, since a time of day in the empty value could not be matched.
    EXPECT_EQ(DateTimeValue::toDate(item(missing, 2).toDateValue()), QDate::currentDate());
    EXPECT_EQ(item(missing, 3), Variant(false));

    // Trailing blanks go; first and last row.
    const QString sql = QStringLiteral("SELECT name FROM cust ORDER BY code");
    EXPECT_EQ(GetSqlField(db(), sql, QStringLiteral("NAME"), true).toString(), QStringLiteral("Alice"));
    // The last argument chooses the row: true takes the first, false the last. The column is found
    // in either case, and 'Bob  ' comes back without its blanks.
    EXPECT_EQ(GetSqlField(db(), sql, QStringLiteral("name"), false).toString(), QStringLiteral("Bob"));
    EXPECT_FALSE(ThrownMessage([&] { GetSqlField(db(), sql, QStringLiteral("NOPE"), true); }).isEmpty());

    // The conditions are joined with AND: C2 exists and is inactive, so the same code with true
    // finds nothing.
    EXPECT_TRUE(
        RowExists(db(), QStringLiteral("cust"), QStringLiteral("CODE;ACTIVE"), {Variant("C2"), Variant(false)}));
    EXPECT_FALSE(
        RowExists(db(), QStringLiteral("cust"), QStringLiteral("CODE;ACTIVE"), {Variant("C2"), Variant(true)}));

    // Each row becomes one text with its columns joined by semicolons. A NULL adds an empty part
    // but keeps its separator, hence the semicolon at the end of "C2;Bob;".
    EXPECT_EQ(ListColumnValues(db(), QStringLiteral("cust"), QStringLiteral("CODE;NAME;BORN"),
                               QStringLiteral("ORDER BY code")),
              QStringList({QStringLiteral("C1;Alice;2001-02-03 04:05:06"), QStringLiteral("C2;Bob;")}));
    // The tail is put after the table name and may carry parameters of its own; only C2 with its
    // -1 is below 0.
    EXPECT_EQ(ListColumnValues(db(), QStringLiteral("cust"), QStringLiteral("CODE"),
                               QStringLiteral("WHERE amount < $1"), {Variant(0)}),
              QStringList({QStringLiteral("C2")}));

    // The answer is the number of rows deleted.
    EXPECT_EQ(DeleteRows(db(), QStringLiteral("cust"), QStringLiteral("CODE"), {Variant("C2")}), 1);
    EXPECT_EQ(custRows(), 1);
}

TEST_F(DbConnectionTest, KeyedWritesFollowTheirMode)
{
    struct Case {
        int mode;
        bool rowBefore;
        QString nameAfter; // empty: no row
    };
    // Read from the cases: mode 1 only updates and leaves an absent row absent, mode 2 updates or
    // else inserts, mode 3 inserts, and mode 4 inserts only where no row is and keeps an existing
    // one as it was.
    const Case cases[] = {
        {1, true, QStringLiteral("new")},  {1, false, QString()},
        {2, true, QStringLiteral("new")},  {2, false, QStringLiteral("new")},
        {3, false, QStringLiteral("new")}, {4, true, QStringLiteral("old")},
        {4, false, QStringLiteral("new")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.rowBefore ? " with row" : " without row"));
        // Takes away what the previous case left, so that rowBefore alone decides the starting
        // state.
        db().ExecuteSql(QStringLiteral("DELETE FROM cust WHERE code = 'K'"));
        if (c.rowBefore)
            db().ExecuteSql(QStringLiteral("INSERT INTO cust (code, name) VALUES ('K', 'old')"));
        WriteFieldValues(db(), QStringLiteral("cust"), QStringLiteral("NAME;AMOUNT"), QStringLiteral("CODE"),
                         {Variant("K")}, {Variant("new"), Variant(Decimal::fromInt(5))}, c.mode);
        const bool exists = RowExists(db(), QStringLiteral("cust"), QStringLiteral("CODE"), {Variant("K")});
        // Existence is checked apart from the name, because nameOf answers empty for an absent row
        // as well.
        EXPECT_EQ(exists, !c.nameAfter.isEmpty());
        if (exists) {
            EXPECT_EQ(nameOf(QStringLiteral("K")), c.nameAfter);
        }
    }

    // A key among the write fields is inserted once, with the key value.
    WriteFieldValues(db(), QStringLiteral("cust"), QStringLiteral("code;NAME"), QStringLiteral("CODE"), {Variant("K2")},
                     {Variant("other"), Variant("twice")}, 3);
    // Found under K2 and not under "other", so the key value won. The list says "code" and the key
    // "CODE", so the two are matched without regard to case.
    EXPECT_EQ(nameOf(QStringLiteral("K2")), QStringLiteral("twice"));

    // A mode outside 1..4 fails before the database is touched.
    EXPECT_EQ(ThrownMessage([&] {
                  // The refused mode is put at the end of the message, here 5.
                  WriteFieldValues(db(), QStringLiteral("cust"), QStringLiteral("NAME"), QStringLiteral("CODE"),
                                   {Variant("K3")}, {Variant("x")}, 5);
              }),
              QStringLiteral("对不起，WRITEVALUE函数IS_ADD参数只能接受1..4范围5"));
    EXPECT_FALSE(RowExists(db(), QStringLiteral("cust"), QStringLiteral("CODE"), {Variant("K3")}));
}

TEST_F(DbConnectionTest, QuotesAndSqlInsideValuesAreStoredAsTheyAre)
{
    // Pasted into a statement, the text would end its literal and bracket, run a DELETE and
    // comment out the rest. The Chinese characters check the encoding on the same way.
    const QString nasty = QStringLiteral("O'Brien'); DELETE FROM cust; -- 张三");
    WriteFieldValues(db(), QStringLiteral("cust"), QStringLiteral("NAME"), QStringLiteral("CODE"), {Variant("Q'1")},
                     {Variant(nasty)}, 3);
    EXPECT_EQ(nameOf(QStringLiteral("Q'1")), nasty);
    // The two rows of the fixture and the new one; had the DELETE run, this would not be 3.
    EXPECT_EQ(custRows(), 3);
    // The same text as a literal inside the SQL this time, where QuoteSqlString and not a
    // parameter has to keep it whole.
    EXPECT_EQ(GetSqlField(db(), QStringLiteral("SELECT name FROM cust WHERE name = ") + QuoteSqlString(nasty),
                          QStringLiteral("NAME"), true)
                  .toString(),
              nasty);
}

// A text with a second statement in it is refused whole, however it is
// run: a page's text must not close its bracket and go on.
TEST_F(DbConnectionTest, ASecondStatementInATextIsRefusedAndNothingOfItRuns)
{
    // The third text closes the bracket of an enclosing query and opens a new one at its end, so
    // the wrapped text would still have matching brackets.
    const QString texts[] = {
        QStringLiteral("DELETE FROM cust WHERE code = 'C1'; DELETE FROM cust"),
        QStringLiteral("SELECT 1; DELETE FROM cust"),
        QStringLiteral("SELECT 1) q; DELETE FROM cust; SELECT * FROM (SELECT 1"),
    };
    // One entry for each way of running a text. The paged routines are here too, so that a text
    // fails there as it does when run directly.
    const std::function<void(const QString &)> runs[] = {
        [&](const QString &sql) { db().ExecuteSql(sql); },
        [&](const QString &sql) { db().Query(sql); },
        [&](const QString &sql) { db().QueryRows(sql, {}, [](const DbResult &) {}); },
        [&](const QString &sql) {
            db().QueryRows(
                sql, {}, [](const DbResult &) {}, false);
        },
        [&](const QString &sql) {
            QByteArray packet;
            WritePagedQuery(db(), sql, 20, 1, packet, qsizetype(1) << 20);
        },
        [&](const QString &sql) { OpenPagedRows(db(), sql, -1, -1); },
    };
    for (const QString &sql : texts) {
        for (size_t i = 0; i < std::size(runs); ++i) {
            SCOPED_TRACE(qPrintable(sql + QStringLiteral(" / ") + QString::number(i)));
            EXPECT_THROW(runs[i](sql), DbError);
            // Checked after each run, so that damage shows at the call that did it. The first text
            // would leave one row if only its first DELETE ran, and none if both did.
            EXPECT_EQ(custRows(), 2);
        }
    }
}

TEST_F(DbConnectionTest, NamesFromOutsideAreCheckedBeforeAnySql)
{
    // Gives the DROP TABLE inside the bad names something real to drop; the end of the test looks
    // whether it is still there.
    db().ExecuteSql(QStringLiteral("CREATE TABLE x (id integer)"));
    const QString badTable = QStringLiteral("CUST;DROP TABLE X");
    const QString badField = QStringLiteral("NAME FROM cust; DROP TABLE x; --");
    // Table, field and key names cannot be bound as parameters and become part of the SQL text.
    // Each routine is therefore called with a name that would change the statement; "CODE=CODE OR
    // 1" would alter the condition without any semicolon.
    const std::function<void()> calls[] = {
        [&] { LookupFieldValues(db(), badTable, QStringLiteral("NAME"), QStringLiteral("CODE"), {Variant("C1")}); },
        [&] { LookupFieldValues(db(), QStringLiteral("cust"), badField, QStringLiteral("CODE"), {Variant("C1")}); },
        [&] { RowExists(db(), badTable, QStringLiteral("CODE"), {Variant("C1")}); },
        [&] { RowExists(db(), QStringLiteral("cust"), QStringLiteral("CODE=CODE OR 1"), {Variant("C1")}); },
        [&] { DeleteRows(db(), badTable, QStringLiteral("CODE"), {Variant("C1")}); },
        [&] { ListColumnValues(db(), badTable, QStringLiteral("NAME"), QString()); },
        [&] {
            WriteFieldValues(db(), badTable, QStringLiteral("NAME"), QStringLiteral("CODE"), {Variant("C1")},
                             {Variant("x")}, 1);
        },
        [&] {
            WriteFieldValues(db(), QStringLiteral("cust"), badField, QStringLiteral("CODE"), {Variant("C1")},
                             {Variant("x")}, 1);
        },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        // The message has to come from the name check itself; an error from the server would mean
        // the name had already reached it.
        EXPECT_TRUE(ThrownMessage(calls[i]).contains(QStringLiteral("不是有效的名称")));
    }
    // Tables are listed in upper case, so x appears as X.
    EXPECT_TRUE(db().ListTables().contains(QStringLiteral("X")));
    EXPECT_EQ(custRows(), 2);
}

TEST_F(DbConnectionTest, BlobsRoundTrip)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE pics (id integer PRIMARY KEY, img bytea, memo text, n integer)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO pics (id) VALUES (1)"));
    // 70000 bytes run through all 256 byte values, zeros included, and past 65535, so a text
    // ending at a zero byte or a 16-bit length would show.
    QByteArray data;
    for (int i = 0; i < 70000; ++i)
        data.append(static_cast<char>(i % 256));
    // The blob is bound as $1 and the values of the list follow from $2 on, so the SQL has to
    // number them that way.
    WriteBlobField(db(), QStringLiteral("UPDATE pics SET img = $1 WHERE id = $2"), data, FieldType::ftBlob,
                   {Variant(1)});
    const QByteArray text = QStringLiteral("备注 memo").toUtf8();
    WriteBlobField(db(), QStringLiteral("UPDATE pics SET memo = $1 WHERE id = $2"), text, FieldType::ftMemo,
                   {Variant(1)});

    QByteArray out;
    // The result tells whether there was a row; the bytes come back through the argument.
    EXPECT_TRUE(ReadBlobField(db(), QStringLiteral("SELECT img FROM pics WHERE id = $1"), out, {Variant(1)}));
    EXPECT_EQ(out, data);
    EXPECT_TRUE(ReadBlobField(db(), QStringLiteral("SELECT memo FROM pics WHERE id = 1"), out));
    EXPECT_EQ(out, text);
    // No row with id 2 exists, so the answer is false and not an exception.
    EXPECT_FALSE(ReadBlobField(db(), QStringLiteral("SELECT img FROM pics WHERE id = 2"), out));
    // The type check comes before the row check.
    EXPECT_EQ(ThrownMessage([&] { ReadBlobField(db(), QStringLiteral("SELECT n FROM pics WHERE id = 2"), out); }),
              QStringLiteral("对不起,您要返回的字段\"N\"不是BLOB类型"));
}

TEST_F(DbConnectionTest, RolledBackWorkLeavesTheDataAsItWas)
{
    db().StartDbTransaction();
    db().ExecuteSql(QStringLiteral("DELETE FROM cust"));
    db().RollbackDbTransaction();
    EXPECT_EQ(custRows(), 2);

    // A failed statement makes the commit fail, not succeed silently.
    db().StartDbTransaction();
    db().ExecuteSql(QStringLiteral("DELETE FROM cust WHERE code = 'C1'"));
    // C2 exists, so this breaks the primary key. PostgreSQL then refuses further work in the
    // transaction and answers its COMMIT with a rollback, which the connection has to report.
    EXPECT_THROW(db().ExecuteSql(QStringLiteral("INSERT INTO cust (code) VALUES ('C2')")), DbError);
    EXPECT_FALSE(ThrownMessage([&] { db().CommitDbTransaction(); }).isEmpty());
    // A failed commit still ends the transaction, so the connection can be used again straight
    // away, and C1 is back.
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(custRows(), 2);

    // Nested work is a savepoint: its rollback keeps the outer work.
    db().StartDbTransaction();
    db().ExecuteSql(QStringLiteral("DELETE FROM cust WHERE code = 'C1'"));
    {
        // Left without a commit, so its destructor undoes the inner DELETE as the scope closes.
        DbTransaction inner(db());
        EXPECT_TRUE(inner.isNested());
        db().ExecuteSql(QStringLiteral("DELETE FROM cust"));
    }
    EXPECT_TRUE(db().InTransaction());
    db().CommitDbTransaction();
    // Only C2 remains: the outer deletion of C1 was committed, the inner deletion of both rows was
    // not.
    EXPECT_EQ(custRows(), 1);

    // A duplicate key tells itself apart.
    try {
        db().ExecuteSql(QStringLiteral("INSERT INTO cust (code) VALUES ('C2')"));
        ADD_FAILURE() << "duplicate accepted";
    } catch (const DbError &e) {
        // 23505 is PostgreSQL's SQLSTATE for a unique violation; the code does not depend on the
        // language of the server's messages.
        EXPECT_EQ(e.sqlState(), QStringLiteral("23505"));
    }
}

TEST_F(DbConnectionTest, DocumentNumbersComeFromTheCatalogueFunction)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE djbh (corp varchar(10), y integer, m integer, lx varchar(10), n integer)"));
    // The UPDATE raises the counter and returns it; where no row matched, k stays NULL and the
    // count starts at 1 with a new row. The number is the type, the year, two digits of month and
    // four of counter.
    db().ExecuteSql(QStringLiteral(
        "CREATE FUNCTION user_getdjbh(fcorpno varchar, fyear integer, fmonth integer, fdjlx varchar,"
        " OUT frefdjbh varchar) LANGUAGE plpgsql AS $$ DECLARE k integer; BEGIN"
        " UPDATE djbh SET n = n + 1 WHERE corp = fcorpno AND y = fyear AND m = fmonth AND lx = fdjlx RETURNING n INTO k;"
        " IF k IS NULL THEN k := 1; INSERT INTO djbh VALUES (fcorpno, fyear, fmonth, fdjlx, k); END IF;"
        " frefdjbh := fdjlx || fyear || lpad(fmonth::text, 2, '0') || lpad(k::text, 4, '0'); END $$"));
    // JH, 2024, 05 and 0001 joined. The routine takes year and month first, whereas the function
    // in the database takes the corp first.
    EXPECT_EQ(NextDocumentNumber(db(), 2024, 5, QStringLiteral("01"), QStringLiteral("JH")),
              QStringLiteral("JH2024050001"));
    EXPECT_FALSE(db().InTransaction());

    // Inside a transaction the client opened, the number joins it: the
    // client's rollback takes the number back.
    db().StartDbTransaction();
    EXPECT_EQ(NextDocumentNumber(db(), 2024, 5, QStringLiteral("01"), QStringLiteral("JH")),
              QStringLiteral("JH2024050002"));
    EXPECT_TRUE(db().InTransaction());
    db().RollbackDbTransaction();
    // Again 0002 and not 0003, because the rollback also undid the counter's UPDATE.
    EXPECT_EQ(NextDocumentNumber(db(), 2024, 5, QStringLiteral("01"), QStringLiteral("JH")),
              QStringLiteral("JH2024050002"));
}

// Look-ups run as statements prepared once per connection: whatever the
// session did to the table or to its prepared statements since, and inside
// a transaction or not, they answer and fail as an unprepared statement.
TEST_F(DbConnectionTest, PreparedLookupsAnswerAsTheStatementItself)
{
    // The same text in every step, so that the steps after the first can meet a statement that is
    // already prepared.
    const QString sql = QStringLiteral("SELECT NAME FROM cust WHERE CODE=$1 LIMIT 1");
    // Keeps no row, NULL and a text apart, and takes the text as it is: the expected "Bob  " keeps
    // the blanks that GetSqlField would drop.
    const auto prepared = [&](const char *code) {
        const DbResult r = db().QueryPrepared(sql, {Variant(QString::fromLatin1(code))});
        return r.rowCount() == 0 ? QStringLiteral("<none>") : r.isNull(0, 0) ? QStringLiteral("<null>") : r.text(0, 0);
    };
    // pg_prepared_statements shows the asking session's statements only, so the count has to be
    // taken through db() itself.
    const auto enginePrepared = [&] {
        return GetSqlField(db(), QStringLiteral("SELECT count(*) AS n FROM pg_prepared_statements"),
                           QStringLiteral("N"), true)
            .toInt64();
    };
    struct Step {
        const char *what;
        std::function<void()> before;
        const char *code;
        const char *answer;
    };
    // The steps build on one another and cannot be reordered. Retyping the column makes PostgreSQL
    // refuse the old plan because its result type changed, and DEALLOCATE ALL removes statements
    // the client may still think are there. The last step opens a transaction that stays open
    // after the loop.
    const Step steps[] = {
        {"first use", [] {}, "C1", "Alice"},
        {"again", [] {}, "C2", "Bob  "},
        {"no row", [] {}, "C9", "<none>"},
        {"a null", [&] { db().ExecuteSql(QStringLiteral("UPDATE cust SET name = NULL WHERE code = 'C2'")); }, "C2",
         "<null>"},
        {"column retyped", [&] { db().ExecuteSql(QStringLiteral("ALTER TABLE cust ALTER COLUMN name TYPE text")); },
         "C1", "Alice"},
        {"statements dropped", [&] { db().ExecuteSql(QStringLiteral("DEALLOCATE ALL")); }, "C1", "Alice"},
        {"table made anew",
         [&] {
             db().ExecuteSql(QStringLiteral("DROP TABLE cust"));
             db().ExecuteSql(QStringLiteral("CREATE TABLE cust (code varchar(10), name varchar(40))"));
             db().ExecuteSql(QStringLiteral("INSERT INTO cust VALUES ('C1', 'Carol')"));
         },
         "C1", "Carol"},
        {"in a transaction", [&] { db().StartDbTransaction(); }, "C1", "Carol"},
    };
    for (const Step &step : steps) {
        step.before();
        EXPECT_EQ(prepared(step.code), QString::fromLatin1(step.answer)) << step.what;
    }
    // Ends the transaction of the last step. The new table with Carol was made before it and stays
    // for the rest of the test.
    db().RollbackDbTransaction();

    // Refused with the unprepared statement's own words, inside a
    // transaction too, which then has failed as it would have.
    const QString bad = QStringLiteral("SELECT NAME FROM nowhere WHERE CODE=$1 LIMIT 1");
    // The unprepared query's message is the yardstick, so the test does not depend on the server's
    // wording.
    const QString refusal = ThrownMessage([&] { db().Query(bad, {Variant("C1")}); });
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(ThrownMessage([&] { db().QueryPrepared(bad, {Variant("C1")}); }), refusal);
    db().StartDbTransaction();
    EXPECT_EQ(ThrownMessage([&] { db().QueryPrepared(bad, {Variant("C1")}); }), refusal);
    // The refused look-up has failed the transaction, so the commit must report that the work was
    // undone.
    EXPECT_TRUE(ThrownMessage([&] { db().CommitDbTransaction(); }).contains(QStringLiteral("撤消")));

    // A preparation stopped while it waited (here for a lock another
    // session holds) is refused once, not waited for a second time.
    {
        auto other = newConnection();
        other->Open();
        auto watched = newConnection();
        // Both are atomic because the probe can be asked while the test's own thread is waiting
        // inside QueryPrepared.
        std::atomic<int> stops{0};
        std::atomic<bool> gone{false};
        watched->SetClientGoneProbe([&] {
            // Only the answers that report the client gone are counted; asking while it is still
            // there costs nothing.
            if (!gone.load())
                return false;
            ++stops;
            return true;
        });
        watched->Open();
        other->StartDbTransaction();
        // ACCESS EXCLUSIVE conflicts even with the light lock a SELECT needs, and preparing a
        // SELECT needs it already, so the wait starts before anything is executed.
        other->ExecuteSql(QStringLiteral("LOCK TABLE cust IN ACCESS EXCLUSIVE MODE"));
        // Set only after watched is open and the lock is held, so that the probe stops the waiting
        // statement and not the connecting.
        gone = true;
        EXPECT_FALSE(ThrownMessage([&] {
                         watched->QueryPrepared(QStringLiteral("SELECT CODE FROM cust WHERE NAME=$1"),
                                                {Variant("Carol")});
                     }).isEmpty());
        // A second attempt would wait for the same lock and be stopped again, which would make
        // this 2.
        EXPECT_EQ(stops.load(), 1);
        other->RollbackDbTransaction();
    }

    // The engine holds a bounded number of them, however many look-ups.
    for (int i = 0; i < 100; ++i)
        db().QueryPrepared(QStringLiteral("SELECT NAME, %1 AS n FROM cust WHERE CODE=$1").arg(i), {Variant("C1")});
    // Each of the 100 texts differs in its number, so each needs a statement of its own. At most
    // 64 may remain, and more than 0 shows that look-ups really are prepared.
    EXPECT_LE(enginePrepared(), 64);
    EXPECT_GT(enginePrepared(), 0);

    // A reconnected session has none of the old ones.
    auto other = newConnection();
    other->Open();
    // The process number has to be asked through db(), since it names the session that asks.
    const Variant pid =
        GetSqlField(db(), QStringLiteral("SELECT pg_backend_pid() AS pid"), QStringLiteral("PID"), true);
    other->ExecuteSql(QStringLiteral("SELECT pg_terminate_backend($1)"), {pid});
    // pg_terminate_backend only signals the process; the pause gives it time to end before the
    // connection is used again.
    QThread::msleep(200);
    // The new session knows none of the earlier names, so the connection has to forget them and
    // prepare anew to find Carol.
    EXPECT_EQ(prepared("C1"), QStringLiteral("Carol"));
}

// A unit begun with its setup, or with its setup and first statement, in
// one go: what succeeds holds in the unit only, and a failure of any part
// refuses as that statement alone would and leaves no transaction open.
TEST_F(DbConnectionTest, AUnitBegunWithItsFirstStatementsFailsAsEachOfThemWould)
{
    // SET LOCAL lasts until the transaction ends, so the setting's value shows whether the unit is
    // open.
    const QString bound = QStringLiteral("SET LOCAL lock_timeout = '5s'");
    const QString bad = QStringLiteral("SET LOCAL no_such_setting = 1");
    const auto lockTimeout = [&] {
        return GetSqlField(db(), QStringLiteral("SELECT current_setting('lock_timeout') AS t"), QStringLiteral("T"),
                           true)
            .toString();
    };
    // Filled by the case that has a RETURNING clause; the loop clears it so that no case sees the
    // name of an earlier one.
    QString deleted;
    const struct {
        const char *what;
        std::function<void()> begin;
        const char *sqlState; // empty: begun
        const char *deleted;
    } cases[] = {
        {"setup", [&] { db().StartDbTransaction(bound); }, "", ""},
        {"setup and statement",
         [&] {
             // The result of the first statement comes back from the call that opened the
             // transaction; row 0, column 0 is the deleted name.
             deleted = db().StartDbTransaction(bound, QStringLiteral("DELETE FROM cust WHERE code = $1 RETURNING name"),
                                               {Variant(QStringLiteral("C1"))})
                           .text(0, 0);
         },
         "", "Alice"},
        {"failed setup", [&] { db().StartDbTransaction(bad); }, "42704", ""},
        {"failed setup before a statement",
         [&] { db().StartDbTransaction(bad, QStringLiteral("DELETE FROM cust"), {}); }, "42704", ""},
        {"failed statement",
         [&] {
             db().StartDbTransaction(bound, QStringLiteral("INSERT INTO cust (code) VALUES ($1)"),
                                     {Variant(QStringLiteral("C2"))});
         },
         "23505", ""},
    };
    // Each case passes through both halves of the loop: inside the unit if it began, and outside
    // it whether or not it did.
    for (const auto &c : cases) {
        deleted.clear();
        QString state;
        try {
            // When beginning throws, the constructor does not finish and no destructor runs, so
            // the begin itself has to leave no transaction open.
            DbTransaction unit(db(), c.begin);
            EXPECT_EQ(lockTimeout(), QStringLiteral("5s")) << c.what;
            // One row where the begin deleted C1, two where it only set the timeout.
            EXPECT_EQ(custRows(), deleted.isEmpty() ? 2 : 1) << c.what;
            unit.rollback();
        } catch (const DbError &e) {
            state = e.sqlState();
        }
        // Empty for a begun unit. 42704 names the unknown setting and 23505 the duplicate key, so
        // the error of the part that failed is the one reported, also where a statement follows
        // the setup.
        EXPECT_EQ(state, QString::fromLatin1(c.sqlState)) << c.what;
        EXPECT_EQ(deleted, QString::fromLatin1(c.deleted)) << c.what;
        EXPECT_FALSE(db().InTransaction()) << c.what;
        // Back to the server's default of 0, so the timeout does not reach the statements that
        // follow the unit.
        EXPECT_EQ(lockTimeout(), QStringLiteral("0")) << c.what;
        EXPECT_EQ(custRows(), 2) << c.what;
    }
    // Never inside another transaction: its work is not ours to end.
    db().StartDbTransaction();
    EXPECT_EQ(ThrownMessage([&] { DbTransaction unit(db(), bound); }), QStringLiteral("对不起，事务已经打开"));
    // The refused unit must leave the outer transaction as it found it, so the caller can still
    // end it.
    EXPECT_TRUE(db().InTransaction());
    db().RollbackDbTransaction();
}

TEST_F(DbConnectionTest, DroppedConnectionIsReopenedButALostTransactionIsReported)
{
    auto other = newConnection();
    other->Open();
    // Cuts the session of db() through a second connection, then waits, since the signal is sent
    // without waiting for the process to end.
    const auto terminate = [&] {
        const Variant pid =
            GetSqlField(db(), QStringLiteral("SELECT pg_backend_pid() AS pid"), QStringLiteral("PID"), true);
        other->ExecuteSql(QStringLiteral("SELECT pg_terminate_backend($1)"), {pid});
        QThread::msleep(200);
    };
    terminate();
    // Outside a transaction nothing is lost with the session, so it is replaced without telling
    // the caller.
    EXPECT_NO_THROW(db().CheckConnected());
    EXPECT_EQ(custRows(), 2); // the test's schema is searched again

    db().StartDbTransaction();
    db().ExecuteSql(QStringLiteral("DELETE FROM cust"));
    terminate();
    // Here the uncommitted DELETE is gone with the session. Reopening silently would let the
    // caller go on as if its earlier work still stood.
    EXPECT_TRUE(ThrownMessage([&] { db().CheckConnected(); }).contains(QStringLiteral("事务")));
    // The error is reported once and the state cleared; the next query runs on a new session and
    // sees both rows.
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(custRows(), 2);

    // Empty parameters and no Open: a connection that was never made is an error and is not opened
    // on the quiet.
    DbConnection never(DbTypePrivate(), DbConnectionParams {});
    EXPECT_EQ(ThrownMessage([&] { never.CheckConnected(); }),
              QStringLiteral("对不起，程序服务器和数据库之间没有建立连接"));
    EXPECT_EQ(ThrownMessage([] { CheckConnected(nullptr); }), QStringLiteral("对不起，数据库连接对象不存在"));
}

TEST_F(DbConnectionTest, ResultValuesComeInTheSystemsTypes)
{
    // One column for each supported type, read from the server without a table, so that declared
    // sizes such as numeric(18,4) and varchar(10) arrive with the result.
    const DbResult r = db().Query(QStringLiteral(
        "SELECT 1::int2 AS a, 2::int4 AS b, 3000000000::int8 AS c, 1.5::float8 AS d, 12.3456::numeric(18,4) AS e,"
        " '2024-05-01 13:45:30.250'::timestamp AS f, '\\x0001ff'::bytea AS g, true AS h, 'x'::text AS i,"
        " NULL::integer AS j, 'ab'::varchar(10) AS k"));
    ASSERT_EQ(r.rowCount(), 1);
    EXPECT_EQ(r.columnName(0), QStringLiteral("A"));
    EXPECT_EQ(r.value(0, 0), Variant(1));
    EXPECT_EQ(r.value(0, 1), Variant(2));
    // Too large for 32 bits, so it shows that int8 is read at its full width.
    EXPECT_EQ(r.value(0, 2), Variant(int64_t(3000000000)));
    EXPECT_EQ(r.value(0, 3), Variant(1.5));
    EXPECT_EQ(r.value(0, 4), Variant(Decimal::fromScaled(123456)));
    EXPECT_EQ(r.value(0, 5), Variant::fromDate(DateTimeValue::fromQDateTime(QDateTime(QDate(2024, 5, 1), QTime(13, 45, 30, 250)))));
    // The length is given because the value starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(r.value(0, 6), Variant::fromBytes(QByteArray("\x00\x01\xff", 3)));
    EXPECT_EQ(r.value(0, 7), Variant(true));
    EXPECT_EQ(r.value(0, 8), Variant("x"));
    EXPECT_TRUE(r.value(0, 9).isNull());
    // Precision and scale come from the column's declared type and not from the value, which has
    // only six digits.
    EXPECT_EQ(r.fieldDef(4).precision, 18);
    EXPECT_EQ(r.fieldDef(4).scale, 4);
    EXPECT_EQ(r.fieldDef(10).type, FieldType::ftString);
    EXPECT_EQ(r.fieldDef(10).size, 10);
    EXPECT_EQ(r.fieldType(6), FieldType::ftBlob);

    // Parameters keep milliseconds, amounts and bytes.
    const double when = DateTimeValue::fromQDateTime(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999)));
    // -5 in ten-thousandths is -0.0005, the smallest steps of the scale with a sign; 1 << 40 does
    // not fit 32 bits.
    const DbResult echo = db().Query(QStringLiteral("SELECT $1::timestamp, $2::numeric(18,4), $3::bytea, $4::int8"),
                                     {Variant::fromDate(when), Variant(Decimal::fromScaled(-5)),
                                      Variant::fromBytes(QByteArray(3, '\0')), Variant(int64_t(1) << 40)});
    EXPECT_EQ(echo.value(0, 0), Variant::fromDate(when));
    EXPECT_EQ(echo.value(0, 1), Variant(Decimal::fromScaled(-5)));
    EXPECT_EQ(echo.value(0, 2), Variant::fromBytes(QByteArray(3, '\0')));
    EXPECT_EQ(echo.value(0, 3), Variant(int64_t(1) << 40));

    // A type without conversion fails with the routine's message.
    const DbResult odd = db().Query(QStringLiteral("SELECT interval '1 day' AS span"));
    EXPECT_TRUE(ThrownMessage([&] {
                    FieldToVariant(odd, 0, 0, true);
                }).startsWith(QStringLiteral("调用GetVarType函数出错，字段类型")));
}

// Dates and timestamps are read from their bytes by arithmetic: every one
// must land on the day the calendar gives, leap days and the days before
// the epoch included; column names keep their upper case however written.
TEST_F(DbConnectionTest, DatesReadFromTheirBytesAreTheCalendarsDays)
{
    // Column 2 is the day as text, worked out by the server, and serves as the yardstick. Steps of
    // 997 days reach 3660 * 997 = 3649020 days past year 1, close to the year 9991. The listed
    // days cover the turn of February: 1600 and 2000 are leap years, 1900 and 2100 are not.
    const DbResult r = db().Query(QStringLiteral(
        "SELECT d::date, d::timestamp + interval '13:45:30.25', to_char(d, 'YYYY-MM-DD') FROM ("
        " SELECT DATE '0001-01-01' + g * 997 AS d FROM generate_series(0, 3660) g"
        " UNION ALL SELECT unnest(ARRAY[DATE '1899-12-29', '1899-12-30', '1899-12-31', '1900-02-28', '1900-03-01',"
        " '2000-02-29', '2000-03-01', '2024-02-29', '2100-02-28', '2100-03-01', '1600-02-29', '9999-12-31'])) q"
        " WHERE d <= DATE '9999-12-31'"));
    // The series gives 3661 rows and the list 12; without this check an empty result would pass
    // the loop untested.
    ASSERT_GT(r.rowCount(), 3000);
    for (int row = 0; row < r.rowCount(); ++row) {
        const QDate day = QDate::fromString(r.text(row, 2), Qt::ISODate);
        ASSERT_TRUE(day.isValid()) << r.text(row, 2).toStdString();
        double date = 0, stamp = 0;
        // The outcome is asserted first, since the numbers mean nothing when the read fails.
        ASSERT_TRUE(r.rawDateTime(row, 0, date));
        ASSERT_TRUE(r.rawDateTime(row, 1, stamp));
        // Compared for exact equality: the arithmetic has to give the very double that the
        // conversion from a Qt date gives, not one close to it.
        EXPECT_EQ(date, DateTimeValue::fromDate(day)) << r.text(row, 2).toStdString();
        EXPECT_EQ(stamp, DateTimeValue::fromQDateTime(QDateTime(day, QTime(13, 45, 30, 250))))
            << r.text(row, 2).toStdString();
    }

    const DbResult names = db().Query(QStringLiteral("SELECT 1 AS MiXed_9, 2 AS \"名称x\", 3 AS \"straße\""));
    // PostgreSQL folds the unquoted name to lower case before sending it, so the upper case is
    // made on this side.
    EXPECT_EQ(names.columnName(0), QStringLiteral("MIXED_9"));
    EXPECT_EQ(names.columnName(1), QStringLiteral("名称X"));
    // The ß becomes SS, so an upper-case name can be longer than the one received and cannot be
    // made letter by letter in place.
    EXPECT_EQ(names.columnName(2), QStringLiteral("STRASSE"));
}

TEST_F(DbConnectionTest, CopyFieldValueKeepsValues)
{
    // The length is stated because the first part contains zero bytes; the three letters are
    // appended to it.
    const QByteArray picture = QByteArray("\x01\x00\x00\x01\x03\x00\x00\x00", 8) + "JPG";
    const DbResult r = db().Query(QStringLiteral("SELECT 3000000000::float8, 1234.56789::float8, $1::bytea,"
                                                 " 'ab  '::varchar, NULL::float8, 1e300::float8"),
                                  {Variant::fromBytes(picture)});
    struct Case {
        int column;
        FieldType destination;
        Variant expected;
    };
    // The destination type decides, not only the column. 1234.56789 is rounded to four decimals as
    // 12345679 ten-thousandths; 'ab  ' loses its blanks as ftString but keeps them as ftMemo; a
    // blob comes back without the eight bytes in front; NULL stays NULL; 1e300 stays a floating
    // value.
    const Case cases[] = {
        {0, FieldType::ftFloat, Variant(Decimal::fromInt(3000000000))},
        {1, FieldType::ftFloat, Variant(Decimal::fromScaled(12345679))},
        {2, FieldType::ftBlob, Variant::fromBytes("JPG")},
        {3, FieldType::ftString, Variant("ab")},
        {3, FieldType::ftMemo, Variant("ab  ")},
        {4, FieldType::ftFloat, Variant::null()},
        {5, FieldType::ftFloat, Variant(1e300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(CopyFieldValue(r, 0, c.column, c.destination), c.expected);
    }
}

TEST_F(DbConnectionTest, ABackslashInALiteralIsAnOrdinaryCharacterWhateverTheDefaults)
{
    // A database default that would make "\\" an escape inside literals.
    db().ExecuteSql(QStringLiteral("ALTER DATABASE qov_jxc SET standard_conforming_strings = off"));
    // A database default is taken up when a session starts, so only a new connection can meet it;
    // db() keeps its own setting.
    auto fresh = newConnection();
    // The error is kept and not thrown, so that the RESET below runs in either case; otherwise the
    // default would stay for later connections.
    const QString error = ThrownMessage([&] { fresh->Open(); });
    db().ExecuteSql(QStringLiteral("ALTER DATABASE qov_jxc RESET standard_conforming_strings"));
    ASSERT_EQ(error, QString());
    // The value is a, backslash, quote, b. Read as an escape, the backslash would swallow a quote
    // and the length would not come out as 4.
    EXPECT_EQ(GetSqlField(*fresh,
                          QStringLiteral("SELECT length(") + QuoteSqlString(QStringLiteral("a\\'b"))
                              + QStringLiteral(") AS n"),
                          QStringLiteral("N"), true)
                  .toInt(),
              4);
}

TEST_F(DbConnectionTest, DatabaseInformationAndMaintenance)
{
    EXPECT_TRUE(db().ListDatabases().contains(QStringLiteral("qov_jxc")));
    // Only the table of the test's own schema is listed, without the server's catalogues.
    EXPECT_EQ(db().ListTables(), QStringList({QStringLiteral("CUST")}));
    EXPECT_GT(db().GetDatabaseSize(), 1000000);
    // The name is accepted in upper case although the server lists it in lower case; another
    // database's name is refused.
    EXPECT_NO_THROW(db().ShrinkDatabaseLog(QStringLiteral("QOV_JXC")));
    EXPECT_FALSE(ThrownMessage([&] { db().ShrinkDatabaseLog(QStringLiteral("postgres")); }).isEmpty());
}

TEST_F(DbConnectionTest, ShrinkHandsBackTheSpaceOfDeletedRows)
{
    // Every other row deleted: no page at a table's end is empty, so only a
    // rewrite of the table makes the database smaller.
    db().ExecuteSql(QStringLiteral("CREATE TABLE bulk (id integer PRIMARY KEY, memo text)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO bulk SELECT i, repeat('x', 200) FROM generate_series(1, 40000) i"));
    db().ExecuteSql(QStringLiteral("DELETE FROM bulk WHERE id % 2 = 0"));
    // pg_total_relation_size counts the indexes too, so the primary key has to shrink along with
    // the rows.
    const auto tableSize = [&] {
        return GetSqlField(db(), QStringLiteral("SELECT pg_total_relation_size('bulk') AS n"), QStringLiteral("N"),
                           true)
            .toInt64();
    };
    const int64_t table = tableSize();
    const int64_t database = db().GetDatabaseSize();
    db().ShrinkDatabaseLog(QStringLiteral("QOV_JXC"));
    // Half the rows are gone, so a rewritten table needs about half its space; three quarters
    // leaves room for page overhead.
    EXPECT_LT(tableSize(), table * 3 / 4);
    // The database has to shrink as well, by at least a quarter of the old table, so the space is
    // really given back and not just moved.
    EXPECT_LT(db().GetDatabaseSize(), database - table / 4);
    // Ids 1 to 40000 without the even ones leave 20000 rows, which the rewrite must keep.
    EXPECT_EQ(GetSqlField(db(), QStringLiteral("SELECT count(*) AS n FROM bulk"), QStringLiteral("N"), true).toInt64(),
              20000);
}

TEST_F(DbConnectionTest, ConnectionsOfBothTypes)
{
    EXPECT_EQ(ThrownMessage([&] { DbConnection::CreateDbConnection(QStringLiteral("ORACLE"), settings()); }),
              QStringLiteral("不支持的数据库类型“ORACLE”"));

    // The external type, pointed at the same cluster's socket.
    DbServerSettings external = settings();
    // A host that is a folder path makes the PostgreSQL client library use the Unix socket there
    // and not the network.
    external.serverName = external.privateSocketFolder;
    external.serverUserName = external.privateUser;
    external.serverUserPass = external.privatePassword;
    auto db = DbConnection::CreateDbConnection(DbTypeExternal(), external);
    auto system = newConnection();
    EXPECT_NO_THROW(ConnectSessionDatabases(db.get(), system.get()));
    EXPECT_TRUE(db->IsOpen());
    EXPECT_TRUE(system->IsOpen());
    // The external connection finds CUST as well, so it works in the test's schema and not in an
    // empty one.
    EXPECT_EQ(db->ListTables(), QStringList({QStringLiteral("CUST")}));

    // The sessions' role needs no password on the private socket; any
    // other login does.
    external.serverUserName = QStringLiteral("postgres");
    external.serverUserPass = QStringLiteral("wrong");
    auto refused = DbConnection::CreateDbConnection(DbTypeExternal(), external);
    auto good = newConnection();
    struct Case {
        DbConnection *user;
        DbConnection *system;
        const char *prefix;
    } cases[] = {
        {refused.get(), good.get(), "连接Quendix数据库中的用户库出错。"},
        {good.get(), refused.get(), "连接Quendix数据库中的系统库出错。"},
        // One object is opened once, as the system connection.
        {refused.get(), refused.get(), "连接Quendix数据库中的系统库出错。"},
        {refused.get(), nullptr, "连接Quendix数据库中的系统库出错。"},
    };
    for (const Case &c : cases) {
        const QString error = ThrownMessage([&] { ConnectSessionDatabases(c.user, c.system); });
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.prefix))) << error.toStdString();
        // A text longer than the prefix means that the reason for the failure was not dropped.
        EXPECT_GT(error.size(), QString::fromUtf8(c.prefix).size()) << "the library's message follows";
    }
    EXPECT_EQ(ThrownMessage([] { ConnectSessionDatabases(nullptr, nullptr); }),
              QStringLiteral("对不起，数据库连接对象不存在"));
}

// Statements one after the other wake the watchdog once per look at most,
// not each: a short look-up costs its session no thread switch. One that
// begins while the watchdog waits on its own is still stopped in time.
TEST_F(DbConnectionTest, ShortStatementsDoNotWakeTheWatchdogEachButALongOneIsStopped)
{
    auto watched = newConnection();
    // Atomic because the watchdog can ask the probe while this thread is inside a statement.
    std::atomic<bool> gone{false};
    watched->SetClientGoneProbe([&gone] { return gone.load(); });
    watched->Open();
    DeadlineScheduler &watchdog = DeadlineScheduler::instance();
    // Run before counting starts, so that what the first watched statement costs is left out.
    watched->ExecuteSql(QStringLiteral("SELECT 1"));
    const std::size_t before = watchdog.wakes();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 200; ++i)
        watched->ExecuteSql(QStringLiteral("SELECT 1"));
    // The allowed number grows with the time taken: two wakes for each probe interval and six for
    // others. A loop lasting three intervals may see 6 + 2 * 3 = 12, far from 200.
    const qint64 ms = timer.elapsed();
    // Each statement waking it would be 200; other watches share the
    // scheduler and may wake it a few times meanwhile.
    EXPECT_LE(watchdog.wakes() - before, std::size_t(6 + 2 * ms / StatementWatch::kProbeInterval.count()))
        << ms << " ms";

    // From here on the probe reports the client gone, while the watchdog may still be in a wait it
    // began earlier.
    gone = true;
    timer.restart();
    EXPECT_FALSE(ThrownMessage([&] { watched->ExecuteSql(QStringLiteral("SELECT pg_sleep(20)")); }).isEmpty());
    // Five seconds against a sleep of 20: only a statement that was really stopped can end in this
    // time.
    EXPECT_LT(timer.elapsed(), 5000);
}
