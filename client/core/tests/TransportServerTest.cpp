// The client's request functions against a whole real server.
#include "client/core/ClientTransport.h"
#include "client/core/DataSetRequests.h"
#include "client/core/FileRequests.h"
#include "client/core/LogonRequest.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "foundation/ClientDataSet.h"
#include "foundation/EngineError.h"
#include "server/tests/TestServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <barrier>
#include <thread>
#include <vector>

using namespace quendix;

namespace {

// One server serves the whole suite, while each test logs on and off by itself. Tables a test
// creates stay in the shared database until dropped, which is why each test drops its own at the
// end.
class TransportServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = new quendix::test::TestServer(); }
    static void TearDownTestSuite()
    {
        // The client lets go of its connection before the server it leads to is destroyed.
        DisconnectServer();
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override { ConnectServer(QStringLiteral("本地"), s_server->port(), 30, 1, 1, QString()); }
    void TearDown() override { DisconnectServer(); }

    static quendix::test::TestServer *s_server;
};

quendix::test::TestServer *TransportServerTest::s_server = nullptr;

// Returns the code of the engine error f throws, or 0 if it throws nothing. Other exceptions pass
// through and fail the test, so they cannot be mistaken for success.
int16_t errorCodeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const QOV_SERVEREngineError &e) {
        return e.ErrorCode();
    }
    return 0;
}

} // namespace

TEST_F(TransportServerTest, LogonAnswersTheServersVersions)
{
    const ConnectionData c = GetConnectionData();
    EXPECT_EQ(c.databaseName, QStringLiteral("QOV_JXC"));
    EXPECT_GT(c.catalogueVersion, 0);
    EXPECT_EQ(c.catalogueVersion, c.databaseVersion);
    // Counts this test's own connection only, so a session left over from an earlier test would
    // show here.
    EXPECT_EQ(GET_SESSION_COUNT(), 1);
    EXPECT_GE(GET_UPTIME(), 0);

    // The wrong password is tried on a fresh connection, since the one from SetUp() is already
    // logged on.
    DisconnectServer();
    EXPECT_EQ(errorCodeOf([&] { ConnectServer(QStringLiteral("127.0.0.1"), s_server->port(), 30, 1, 1, QStringLiteral("x")); }),
              ERR_SECURITY_CHECK);
}

TEST_F(TransportServerTest, DataRoundTripsThroughTheServer)
{
    s_server->ExecuteAsOwner(QStringLiteral(
        "CREATE TABLE T_GOODS (ID varchar(20) PRIMARY KEY, NAME citext, PRICE numeric(18,4), PIC bytea)"));
    // The quote in the name would end a text literal early if the value were pasted into the
    // statement, so it has to come back unharmed.
    WRITEVALUE(QStringLiteral("T_GOODS"), QStringLiteral("NAME;PRICE"), QStringLiteral("ID"), {Variant("A/01/M")},
               {Variant(QStringLiteral("O'Neil 衬衫")), Variant(Decimal::fromScaled(1234567))}, 2);
    EXPECT_EQ(GETVALUE(QStringLiteral("T_GOODS"), QStringLiteral("NAME"), QStringLiteral("ID"), {Variant("A/01/M")}).toString(),
              QStringLiteral("O'Neil 衬衫"));
    EXPECT_TRUE(GETVALUE_IS(QStringLiteral("T_GOODS"), QStringLiteral("ID"), {Variant("A/01/M")}));

    // A dataset edited on the client and applied in one request.
    ClientDataSet ds;
    OPEN_DATASET(ds, QStringLiteral("SELECT ID, NAME, PRICE FROM T_GOODS ORDER BY ID"));
    ASSERT_EQ(ds.RecordCount(), 1);
    // The field is found although its name is written in lower case here.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("price")).AsDecimal(), Decimal::fromScaled(1234567));
    // One edited and one appended row go into the same request, so an update and an insert are
    // applied together.
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAME")).Clear();
    ds.Post();
    ds.Append();
    ds.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("B/02/L"));
    ds.FieldByName(QStringLiteral("PRICE")).SetAsDecimal(Decimal::fromInt(5));
    ds.Post();
    APPLY_UPDATES(QStringLiteral("T_GOODS"), {&ds});
    // The cleared name has to arrive as NULL; an empty text would not be counted here.
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT count(*) AS N FROM T_GOODS WHERE NAME IS NULL AND ID='A/01/M'"),
                           QStringLiteral("N")).toInt(), 1);
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT count(*) AS N FROM T_GOODS"), QStringLiteral("N")).toInt(), 2);

    // A BLOB both ways.
    QByteArray picture(70000, '\0');
    // Multiplying by 7 and keeping the low byte runs through all 256 byte values, zero included,
    // before repeating: 0, 7, 14 and so on, with i = 37 giving 259 - 256 = 3. At 70000 bytes the
    // picture is also longer than a 16-bit length could express.
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    WRITE_BLOB(QStringLiteral("UPDATE T_GOODS SET PIC=$1 WHERE ID='B/02/L'"), picture, 15);
    QByteArray back;
    ASSERT_TRUE(READ_BLOB(QStringLiteral("SELECT PIC FROM T_GOODS WHERE ID='B/02/L'"), back));
    EXPECT_EQ(back, picture);

    // A statement that fails reaches the caller as the server's error, and
    // the connection goes on.
    EXPECT_EQ(errorCodeOf([] { EXECSQL(QStringLiteral("SELECT * FROM NO_SUCH_TABLE")); }), ERR_SERVER_EXCEPTION);
    EXPECT_EQ(GET_SESSION_COUNT(), 1);
    s_server->ExecuteAsOwner(QStringLiteral("DROP TABLE T_GOODS"));
}

// 45 rows in pages of 20 give 20, 40 and then 45 records. A page that brings at least one row
// returns true, even if it is not full.
TEST_F(TransportServerTest, NextPagesAppendUntilTheRowsRunOut)
{
    s_server->ExecuteAsOwner(QStringLiteral("CREATE TABLE T_PAGES (ID int PRIMARY KEY, NAME varchar(10))"));
    EXECSQL(QStringLiteral("INSERT INTO T_PAGES SELECT n, 'R' || n FROM generate_series(1, 45) AS n"));
    const QString sql = QStringLiteral("SELECT ID, NAME FROM T_PAGES ORDER BY ID");
    ClientDataSet ds;
    OPEN_DATASET(ds, sql, 1);
    ASSERT_EQ(ds.RecordCount(), RowsPerPage);
    // Leaves an unapplied edit in the first page, to show that appending further pages neither
    // drops nor overwrites it.
    ds.First();
    ds.Edit();
    ds.FieldByName(u"NAME").SetAsString(QStringLiteral("改"));
    ds.Post();

    EXPECT_TRUE(OPEN_NEXTPAGE(ds));
    EXPECT_EQ(ds.RecordCount(), 40);
    // The cursor was on the first row and now stands on record 20, the last one loaded before this
    // page.
    EXPECT_EQ(ds.RecNo(), 20);
    EXPECT_EQ(ds.FieldByName(u"ID").AsInteger(), 20);
    EXPECT_TRUE(OPEN_NEXTPAGE(ds));
    EXPECT_EQ(ds.RecordCount(), 45);
    ds.Last();
    EXPECT_EQ(ds.FieldByName(u"ID").AsInteger(), 45);
    EXPECT_EQ(ds.ChangeCount(), 1); // the edit is still to be applied
    EXPECT_FALSE(OPEN_NEXTPAGE(ds));
    EXPECT_EQ(ds.RecordCount(), 45);
    // Page 1 and three further requests make 4: the index moves on even when the page was empty.
    EXPECT_EQ(ds.PageIndex(), 4);

    // Loaded whole: nothing to fetch.
    OPEN_DATASET(ds, sql);
    // Without a page number the whole result is loaded into the same dataset, replacing the rows
    // paged in before.
    EXPECT_EQ(ds.RecordCount(), 45);
    EXPECT_FALSE(OPEN_NEXTPAGE(ds));
    s_server->ExecuteAsOwner(QStringLiteral("DROP TABLE T_PAGES"));
}

TEST_F(TransportServerTest, FilesAndProgressFrames)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    QFile f(local.path() + QStringLiteral("/a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("货号,颜色\n");
    // Closed first, so that the upload, which opens the file by name, finds the whole text.
    f.close();
    UPLOAD_FILE(QStringLiteral("{TEMP}/a.txt"), f.fileName());
    EXPECT_TRUE(FILE_EXISTS(QStringLiteral("{TEMP}/a.txt")));
    // Downloads to a second name, so the comparison below cannot read the original file by
    // mistake.
    DOWNLOAD_FILE(QStringLiteral("{TEMP}/a.txt"), local.path() + QStringLiteral("/b.txt"));
    QFile b(local.path() + QStringLiteral("/b.txt"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray("货号,颜色\n"));
    DELETE_FILE(QStringLiteral("{TEMP}/a.txt"));
    EXPECT_FALSE(FILE_EXISTS(QStringLiteral("{TEMP}/a.txt")));

    // The backup reports its progress before its reply.
    QStringList progress;
    TransportHooks hooks;
    hooks.serverMessage = [&](const QString &text) { progress << text; };
    ProcessTransport().setHooks(hooks);
    BACKUP_DATABASE(QStringLiteral("nightly"));
    // The hook refers to progress, a local of this test, so it must be taken off before the test
    // ends.
    ProcessTransport().setHooks(TransportHooks());
    EXPECT_FALSE(progress.isEmpty());
    // The backup's name gets the ending .Dat on the server.
    EXPECT_TRUE(FILE_EXISTS(QStringLiteral("{BACKUP}/nightly.Dat")));
}

// Three clients each insert 20 rows and then count the rows of the other two, so each expects (3 -
// 1) * 20 = 40.
TEST_F(TransportServerTest, ClientsWorkingAtOnceSeeEachOthersCommittedWrites)
{
    s_server->ExecuteAsOwner(QStringLiteral("CREATE TABLE T_SHARED (CLIENT int, N int, PRIMARY KEY (CLIENT, N))"));
    constexpr int kClients = 3;
    constexpr int kRows = 20;
    // No client counts before all have finished inserting. A thread whose inserts failed still
    // arrives here, because its exception is caught first; otherwise the others would wait
    // forever.
    std::barrier written(kClients);
    std::vector<std::thread> clients;
    // Each thread writes only its own element and the main thread reads them after join(), so no
    // lock is needed.
    std::vector<QString> failures(kClients);
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            ClientTransport transport;
            // Makes this thread's EXECSQL and GET_SQLFIELD use its own transport, so each client
            // has a separate connection.
            ScopedCurrentTransport current(transport);
            try {
                transport.ConnectServer(QStringLiteral("127.0.0.1"), s_server->port(), 30, 1, 1, QString());
                for (int n = 0; n < kRows; ++n)
                    EXECSQL(QStringLiteral("INSERT INTO T_SHARED VALUES (%1, %2)").arg(c).arg(n));
            } catch (const std::exception &e) {
                failures[c] = QString::fromUtf8(e.what());
            }
            written.arrive_and_wait();
            try {
                const int others = GET_SQLFIELD(QStringLiteral("SELECT count(*) AS N FROM T_SHARED WHERE CLIENT <> %1").arg(c),
                                                QStringLiteral("N")).toInt();
                if (others != (kClients - 1) * kRows)
                    failures[c] = QStringLiteral("sees %1 rows of the others").arg(others);
                transport.DisconnectServer();
            } catch (const std::exception &e) {
                failures[c] = QString::fromUtf8(e.what());
            }
        });
    for (std::thread &t : clients)
        t.join();
    for (int c = 0; c < kClients; ++c)
        EXPECT_TRUE(failures[c].isEmpty()) << "client " << c << ": " << failures[c].toStdString();
    s_server->ExecuteAsOwner(QStringLiteral("DROP TABLE T_SHARED"));
}
