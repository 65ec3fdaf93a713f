/*
 * Runs the client's request functions against a fake server and compares the items they send with
 * items written out by hand. A table drives most of them: each row gives the command code, the
 * expected request, the reply to play back and the call that checks the result. The fixture's
 * handler answers with what m_reply writes, so a test sets m_reply before it calls a function, or
 * replaces the handler to answer with an error. The later tests take failed calls, password
 * changes, lost connections and datasets, where the state left behind on the client matters as
 * much as the request.
 */
#include "client/core/DataSetRequests.h"
#include "client/core/FileRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/core/tests/TransportFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DeltaPacket.h"
#include "foundation/EngineError.h"
#include "foundation/VariantStream.h"
#include "foundation/CommandCodes.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace quendix;
using namespace quendix::test;

namespace {

using Write = std::function<void(MessageWriter &)>;

// One row of the table. The two Write members fill a MessageWriter in the order the items travel,
// so swapping two lines in them changes what is tested. The result is checked inside call, because
// the return types differ from function to function.
struct RequestCase {
    const char *name;
    uint16_t code;
    Write expected; // the request items
    Write reply;    // the reply items
    std::function<void()> call; // calls the function and checks its result
};

// Stands for a request or a reply without items. run() calls expected without testing it first, so
// an empty std::function there would throw; this does nothing instead.
void none(MessageWriter &) {}

QString localPath(const char *name)
{
    return QString::fromUtf8(::testing::TempDir().c_str()) + QLatin1Char('/') + QLatin1String(name);
}

class RequestFunctionsTest : public TransportFixture
{
protected:
    void SetUp() override
    {
        // m_reply is read when a request arrives, not when the handler is set, so a test can
        // change it between two calls. While it is empty the reply goes out without items.
        server.onRequest = [this](FakeConnection &c, MessageReader &) {
            MessageWriter w;
            w.reset();
            if (m_reply)
                m_reply(w);
            c.reply(w);
        };
        // Differs on purpose from user 7, which connect() logs on with: the DJEXEC row expects 42,
        // so it shows that the number comes from the session values and not from the transport.
        UpdateSession([](SessionValues &s) { s.PUB_UserId = 42; });
        connect();
    }
    // The session values belong to the whole process and would carry user 42 into the next test.
    void TearDown() override { ResetSession(); }

    // Plays one row: the reply is put in place first, then the call runs, and only then are the
    // code and items the server received compared. The expected items go through a MessageWriter
    // and ItemsOf(), so both sides are compared in the same encoded form. SCOPED_TRACE names the
    // row in any failure, including one raised inside call.
    void run(const RequestCase &c)
    {
        SCOPED_TRACE(c.name);
        m_reply = c.reply;
        c.call();
        EXPECT_EQ(server.lastCode(), c.code);
        MessageWriter w;
        w.reset();
        c.expected(w);
        EXPECT_EQ(server.lastItems(), ItemsOf(w));
    }

    Write m_reply;
};

// One value for each name in "ID;KIND", a text and a number, so that a list of mixed types is
// sent.
const std::vector<Variant> kKeys{Variant(QStringLiteral("A01")), Variant(3)};

TEST_F(RequestFunctionsTest, EachFunctionSendsItsItemsAndReadsItsReply)
{
    // The quotes and the Chinese character show that statement text is sent as it stands, neither
    // escaped nor cut.
    const QString sql = QStringLiteral("SELECT NAME FROM CARGO WHERE ID='中'");
    // Where a call passes true as its last argument, as EXECSQL, DELETEVALUE and WRITE_BLOB do
    // here, the request starts with byte 1. The similar calls that leave the argument out, such as
    // GET_SQLFIELD and READ_BLOB, start with byte 0.
    const RequestCase cases[] = {
        {"EXECSQL", CMD_EXECSQL,
         [&](MessageWriter &w) { w.addByte(1); w.addLongText(sql); }, none,
         [&] { EXECSQL(sql, true); }},
        {"GET_SQLFIELD", CMD_GET_SQLFIELD,
         [&](MessageWriter &w) { w.addByte(0); w.addLongText(sql); w.addShortText(QStringLiteral("NAME;ID")); w.addInt32(0); },
         [](MessageWriter &w) { w.addBlock(VariantToBytes(VarArrayOf({Variant(QStringLiteral("x")), Variant(5)}))); },
         [&] { EXPECT_EQ(GET_SQLFIELD(sql, QStringLiteral("NAME;ID"), 0), VarArrayOf({Variant(QStringLiteral("x")), Variant(5)})); }},
        {"GETVALUE", CMD_GETVALUE,
         [](MessageWriter &w) { w.addByte(0); w.addShortText(QStringLiteral("CARGO")); w.addShortText(QStringLiteral("NAME"));
                                w.addShortText(QStringLiteral("ID;KIND")); w.addVariantList(kKeys); },
         [](MessageWriter &w) { w.addBlock(VariantToBytes(Variant(QStringLiteral("衬衫")))); },
         [] { EXPECT_EQ(GETVALUE(QStringLiteral("CARGO"), QStringLiteral("NAME"), QStringLiteral("ID;KIND"), kKeys).toString(), QStringLiteral("衬衫")); }},
        {"GETVALUE without keys", CMD_GETVALUE,
         [](MessageWriter &w) { w.addByte(1); w.addShortText(QStringLiteral("XTCS")); w.addShortText(QStringLiteral("KCBJ"));
                                // An empty key list is not left out of the request: it goes as -1,
                                // 0 and an empty item. These are written singly here, so the test
                                // does not lean on addVariantList() for this case.
                                w.addShortText(QString()); w.addInt32(-1); w.addInt32(0); w.addItem(QByteArray()); },
         [](MessageWriter &w) { w.addBlock(VariantToBytes(Variant(5))); },
         [] { EXPECT_EQ(GETVALUE(QStringLiteral("XTCS"), QStringLiteral("KCBJ"), QString(), {}, true).toInt(), 5); }},
        {"GETVALUE_IS", CMD_GETVALUE_IS,
         [](MessageWriter &w) { w.addByte(0); w.addShortText(QStringLiteral("CARGO")); w.addShortText(QStringLiteral("ID;KIND")); w.addVariantList(kKeys); },
         [](MessageWriter &w) { w.addByte(1); },
         [] { EXPECT_TRUE(GETVALUE_IS(QStringLiteral("CARGO"), QStringLiteral("ID;KIND"), kKeys)); }},
        {"START_TRANSACTION", CMD_START_TRANSACTION, none, none, [] { START_TRANSACTION(); }},
        {"COMMIT_TRANSACTION", CMD_COMMIT, none, none, [] { COMMIT_TRANSACTION(); }},
        {"ROLLBACK_TRANSACTION", CMD_ROLLBACK, none, none, [] { ROLLBACK_TRANSACTION(); }},
        {"WRITEVALUE", CMD_WRITEVALUE,
         [](MessageWriter &w) { w.addByte(0); w.addShortText(QStringLiteral("CARGO")); w.addShortText(QStringLiteral("ID;KIND"));
                                // The order sent is not the order of the arguments: the call names
                                // the value field before the key fields, while the request carries
                                // the key fields first. The values follow the same pattern, keys
                                // and then new values.
                                w.addShortText(QStringLiteral("NAME")); w.addVariantList(kKeys);
                                w.addVariantList({Variant(QStringLiteral("新"))}); w.addInt32(2); },
         none,
         [] { WRITEVALUE(QStringLiteral("CARGO"), QStringLiteral("NAME"), QStringLiteral("ID;KIND"), kKeys, {Variant(QStringLiteral("新"))}, 2); }},
        {"GETVALUE_LIST", CMD_GETVALUE_LIST,
         [](MessageWriter &w) { w.addByte(0); w.addShortText(QStringLiteral("STORE")); w.addShortText(QStringLiteral("NAME")); w.addLongText(QStringLiteral("WHERE KD=2")); },
         [](MessageWriter &w) { w.addInt32(2); w.addLongText(QStringLiteral("一店")); w.addLongText(QStringLiteral("二店")); },
         [] {
             // Starts with an entry to show that the function replaces the caller's list; if it
             // appended, "old" would still be in front of the two names.
             QStringList list{QStringLiteral("old")};
             GETVALUE_LIST(QStringLiteral("STORE"), QStringLiteral("NAME"), QStringLiteral("WHERE KD=2"), list);
             EXPECT_EQ(list, (QStringList{QStringLiteral("一店"), QStringLiteral("二店")}));
         }},
        {"DELETEVALUE", CMD_DELETEVALUE,
         [](MessageWriter &w) { w.addByte(1); w.addShortText(QStringLiteral("CARGO")); w.addShortText(QStringLiteral("ID;KIND")); w.addVariantList(kKeys); },
         none, [] { DELETEVALUE(QStringLiteral("CARGO"), QStringLiteral("ID;KIND"), kKeys, true); }},
        {"GET_DJBH", CMD_GET_DJBH,
         [](MessageWriter &w) { w.addInt32(2024); w.addInt32(5); w.addInt32(1); w.addInt32(11); },
         [](MessageWriter &w) { w.addShortText(QStringLiteral("JH2405-0001")); },
         [] { EXPECT_EQ(GET_DJBH(2024, 5, 1, 11), QStringLiteral("JH2405-0001")); }},
        {"DJEXEC sends the logged-on user", CMD_DJEXEC,
         [](MessageWriter &w) { w.addInt32(1); w.addInt32(11); w.addShortText(QStringLiteral("JH2405-0001")); w.addInt32(-1); w.addInt32(42); },
         none, [] { DJEXEC(1, 11, QStringLiteral("JH2405-0001"), -1); }},
        {"READ_BLOB", CMD_READ_BLOB,
         [&](MessageWriter &w) { w.addByte(0); w.addLongText(sql); },
         [](MessageWriter &w) { w.addByte(1); w.addBlock(QByteArray("\x00\xff\x10", 3)); },
         [&] {
             // The old content has to be replaced, not extended. The expected bytes begin with a
             // zero, so the length 3 is given explicitly; without it QByteArray would stop at that
             // zero and be empty.
             QByteArray stream("old");
             EXPECT_TRUE(READ_BLOB(sql, stream));
             EXPECT_EQ(stream, QByteArray("\x00\xff\x10", 3));
         }},
        {"READ_BLOB without a row", CMD_READ_BLOB,
         [&](MessageWriter &w) { w.addByte(0); w.addLongText(sql); },
         [](MessageWriter &w) { w.addByte(0); },
         [&] {
             // The reply is a single byte 0 with no block after it. The function returns false and
             // must leave the caller's bytes alone, so a caller has to go by the result and not by
             // the content of the stream.
             QByteArray stream("old");
             EXPECT_FALSE(READ_BLOB(sql, stream));
             EXPECT_EQ(stream, QByteArray("old"));
         }},
        {"WRITE_BLOB", CMD_WRITE_BLOB,
         [&](MessageWriter &w) { w.addByte(1); w.addLongText(sql); w.addByte(15); w.addBlock(QByteArray("pic")); },
         none, [&] { WRITE_BLOB(sql, QByteArray("pic"), 15, true); }},
        {"GET_KEYFIELDS", CMD_GET_KEYFIELDS,
         [](MessageWriter &w) { w.addShortText(QStringLiteral("CARGO")); },
         [](MessageWriter &w) { w.addInt32(2); w.addLongText(QStringLiteral("ID")); w.addLongText(QStringLiteral("KIND")); },
         [] { EXPECT_EQ(GET_KEYFIELDS(QStringLiteral("CARGO")), (QStringList{QStringLiteral("ID"), QStringLiteral("KIND")})); }},
        {"GET_TABLENAMES", CMD_GET_TABLENAMES, none,
         [](MessageWriter &w) { w.addInt32(1); w.addShortText(QStringLiteral("cargo")); },
         [] { EXPECT_EQ(GET_TABLENAMES(), QStringList{QStringLiteral("cargo")}); }},
        {"GET_DATABASES", CMD_GET_DATABASES, none,
         [](MessageWriter &w) { w.addInt32(2); w.addShortText(QStringLiteral("qov_jxc")); w.addShortText(QStringLiteral("postgres")); },
         [] { EXPECT_EQ(GET_DATABASES(), (QStringList{QStringLiteral("qov_jxc"), QStringLiteral("postgres")})); }},
        {"GET_SESSION_COUNT", CMD_GET_SESSION_COUNT, none, [](MessageWriter &w) { w.addInt32(3); },
         [] { EXPECT_EQ(GET_SESSION_COUNT(), 3); }},
        {"GET_SERVER_TIME", CMD_PUB_DATE, none, [](MessageWriter &w) { w.addDateTime(45000.5); },
         [] { EXPECT_EQ(GET_SERVER_TIME(), 45000.5); }},
        {"GET_UTC_TIME", CMD_GET_UTC_TIME, none, [](MessageWriter &w) { w.addDateTime(45000.25); },
         [] { EXPECT_EQ(GET_UTC_TIME(), 45000.25); }},
        {"GET_UPTIME", CMD_GET_UPTIME, none, [](MessageWriter &w) { w.addInt32(-1); },
         [] { EXPECT_EQ(GET_UPTIME(), -1); }},
        {"GET_MEMORY", CMD_GET_MEMORY, none, [](MessageWriter &w) { w.addInt64(1234567); },
         [] { EXPECT_EQ(GET_MEMORY(), 1234567); }},
        {"SET_CLIENT_STATUS", CMD_SET_CLIENT_STATUS,
         [](MessageWriter &w) { w.addInt16(80); w.addShortText(QStringLiteral("用户")); w.addShortText(QStringLiteral("张三")); },
         none, [] { SET_CLIENT_STATUS(80, QStringLiteral("用户"), QStringLiteral("张三")); }},
        {"SYNC_DATABASE", CMD_SYNC_DATABASE, none, [](MessageWriter &w) { w.addLongText(QStringLiteral("表 CARGO：增加字段")); },
         [] { EXPECT_EQ(SYNC_DATABASE(), QStringLiteral("表 CARGO：增加字段")); }},
        {"GET_DATABASE_SIZE", CMD_GET_DATABASE_SIZE, none, [](MessageWriter &w) { w.addInt64(int64_t(5) << 33); },
         [] { EXPECT_EQ(GET_DATABASE_SIZE(), int64_t(5) << 33); }},
        {"SHRINK_LOG", CMD_SHRINK_LOG, none, none, [] { SHRINK_LOG(); }},
        {"CHECK_SCRAMBLED", CMD_CHECK_SCRAMBLED,
         [](MessageWriter &w) { w.addShortText(QStringLiteral("a")); w.addShortText(QStringLiteral("b")); w.addShortText(QStringLiteral("c")); },
         [](MessageWriter &w) { w.addByte(0); },
         [] { EXPECT_FALSE(CHECK_SCRAMBLED(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"))); }},
        {"CHANGE_PASSWORD", CMD_CHANGE_PASSWORD,
         [](MessageWriter &w) { w.addInt32(9); w.addShortText(QStringLiteral("old")); w.addShortText(QStringLiteral("new1")); },
         none, [] { CHANGE_PASSWORD(9, QStringLiteral("old"), QStringLiteral("new1")); }},
        {"LIST_FILES", CMD_LIST_FILES,
         [](MessageWriter &w) { w.addLongText(QStringLiteral("{BACKUP}")); w.addByte(0); w.addShortText(QStringLiteral("*.DAT")); },
         [](MessageWriter &w) { w.addLongText(QStringLiteral("A.DAT\r\nB.DAT\r\n")); },
         [] {
             // The names arrive as one text with a line break after each, the last included. That
             // final break must not produce a third, empty name, and the old entry must be gone.
             QStringList list{QStringLiteral("old")};
             LIST_FILES(QStringLiteral("{BACKUP}"), QStringLiteral("*.DAT"), list);
             EXPECT_EQ(list, (QStringList{QStringLiteral("A.DAT"), QStringLiteral("B.DAT")}));
         }},
        {"RENAME_FILE", CMD_RENAME_FILE,
         [](MessageWriter &w) { w.addLongText(QStringLiteral("{TEMP}/a")); w.addLongText(QStringLiteral("{TEMP}/b")); },
         none, [] { RENAME_FILE(QStringLiteral("{TEMP}/a"), QStringLiteral("{TEMP}/b")); }},
        {"DELETE_FILE", CMD_DELETE_FILE, [](MessageWriter &w) { w.addLongText(QStringLiteral("{TEMP}/a")); },
         none, [] { DELETE_FILE(QStringLiteral("{TEMP}/a")); }},
        {"FILE_EXISTS", CMD_FILE_EXISTS, [](MessageWriter &w) { w.addLongText(QStringLiteral("{TEMP}/a")); },
         [](MessageWriter &w) { w.addByte(1); }, [] { EXPECT_TRUE(FILE_EXISTS(QStringLiteral("{TEMP}/a"))); }},
        {"DELETE_FOLDER", CMD_DELETE_FOLDER, [](MessageWriter &w) { w.addLongText(QStringLiteral("/srv/tmp/TEMP_0")); },
         none, [] { DELETE_FOLDER(QStringLiteral("/srv/tmp/TEMP_0")); }},
        {"CREATE_TEMP_FOLDER", CMD_CREATE_TEMP_FOLDER, [](MessageWriter &w) { w.addLongText(QStringLiteral("{TEMP}")); },
         [](MessageWriter &w) { w.addLongText(QStringLiteral("/srv/tmp/TEMP_2")); },
         [] { EXPECT_EQ(CREATE_TEMP_FOLDER(QStringLiteral("{TEMP}")), QStringLiteral("/srv/tmp/TEMP_2")); }},
        {"UPLOAD_FILE", CMD_UPLOAD_FILE,
         [](MessageWriter &w) { w.addLongText(QStringLiteral("{BACKUP}/u.bin")); w.addBlock(QByteArray("upload\0me", 9)); },
         none,
         [] {
             // The file has to exist before UPLOAD_FILE reads it, so the row makes its own. The
             // content holds a zero byte after "upload", hence the explicit length: 6 + 1 + 2 = 9.
             QFile f(localPath("upload.bin"));
             // ASSERT_TRUE leaves only this lambda; run() still goes on to compare the last
             // request.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray("upload\0me", 9));
             // Closing writes out what QFile has buffered; the upload opens the file by its path
             // and could otherwise find it shorter.
             f.close();
             UPLOAD_FILE(QStringLiteral("{BACKUP}/u.bin"), localPath("upload.bin"));
         }},
        {"BACKUP_DATABASE", CMD_BACKUP_DATABASE, [](MessageWriter &w) { w.addShortText(QStringLiteral("周一")); },
         none, [] { BACKUP_DATABASE(QStringLiteral("周一")); }},
        {"RESTORE_DATABASE", CMD_RESTORE_DATABASE,
         [](MessageWriter &w) { w.addShortText(QStringLiteral("周一")); w.addShortText(QStringLiteral("pw")); },
         none, [] { RESTORE_DATABASE(QStringLiteral("周一"), QStringLiteral("pw")); }},
    };
    // The rows share one connection and run in order, so a request that upset the connection would
    // show up in the rows after it.
    for (const RequestCase &c : cases)
        run(c);
}

// The server reports no error here, only an empty text. The client itself has to turn that into an
// exception, or a document could be saved without a number.
TEST_F(RequestFunctionsTest, EmptyDocumentNumberFails)
{
    m_reply = [](MessageWriter &w) { w.addShortText(QString()); };
    try {
        GET_DJBH(2024, 5, 1, 11);
        // Reached only if the call returned normally. FAIL() records the failure and returns from
        // the test, so it does not end up in the catch below.
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("取得单据编号出错"));
    }
}

// The old content must not survive a failed download, where it could pass for the file that was
// asked for. The file itself remains, with size 0.
TEST_F(RequestFunctionsTest, FailedDownloadLeavesAnEmptyLocalFile)
{
    const QString local = localPath("failed.bin");
    {
        // The inner block ends the life of this QFile, which writes "stale" to disk and closes the
        // file before the download opens the same path.
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("stale");
    }
    // Replaces the handler from SetUp(), so m_reply plays no part in the rest of this test.
    server.onRequest = [](FakeConnection &c, MessageReader &) { c.replyError(ERR_SERVER_EXCEPTION, QStringLiteral("文件不存在")); };
    EXPECT_THROW(DOWNLOAD_FILE(QStringLiteral("{BACKUP}/none"), local), QOV_SERVEREngineError);
    QFile f(local);
    ASSERT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 0);
}

TEST_F(RequestFunctionsTest, ChangedOwnPasswordIsUsedByTheNextReconnect)
{
    // User 7 is the one connect() logged on with, so the transport has to remember the new
    // password for itself. The row in the table above changes the password of user 9 instead.
    CHANGE_PASSWORD(7, QStringLiteral("secret"), QStringLiteral("fresh"));
    // Only a new logon shows which password is kept, so the connection is dropped and
    // EnsureConnected() has to log on again by itself.
    transport.DisconnectServer();
    ASSERT_TRUE(transport.EnsureConnected());
    const auto logons = server.logons();
    // The first logon is the one from SetUp(), the second the reconnect. The size is asserted
    // because logons[1] is read next.
    ASSERT_EQ(logons.size(), 2u);
    EXPECT_EQ(logons[1].password, QStringLiteral("fresh"));
}

// Neither an error reply nor a missing connection touches the caller's stream.
TEST_F(RequestFunctionsTest, ReadBlobWithoutAValueLeavesTheStream)
{
    server.onRequest = [](FakeConnection &c, MessageReader &) { c.replyError(ERR_SERVER_EXCEPTION, QStringLiteral("不是BLOB字段")); };
    QByteArray stream("old");
    EXPECT_THROW(READ_BLOB(QStringLiteral("SELECT ID FROM PIC"), stream), QOV_SERVEREngineError);
    EXPECT_EQ(stream, QByteArray("old"));

    // The second half takes the other way to fail: the hook refuses to reconnect, so the request
    // cannot be sent and the error comes from the client with its own text.
    TransportHooks h;
    h.reconnect = [] { return false; };
    transport.setHooks(h);
    transport.DisconnectServer();
    try {
        READ_BLOB(QStringLiteral("SELECT IMG FROM PIC"), stream);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), NotConnectedText());
    }
    EXPECT_EQ(stream, QByteArray("old"));
}

// Creates an empty, open dataset with the two fields that the tests below fill. The definitions
// have to be added before CreateDataSet(), which builds the dataset from them.
void makeOrders(ClientDataSet &ds)
{
    ds.AddFieldDef({.name = QStringLiteral("ID"), .type = FieldType::ftInteger});
    ds.AddFieldDef({.name = QStringLiteral("NAME"), .type = FieldType::ftString, .size = 20});
    ds.CreateDataSet();
}

TEST_F(RequestFunctionsTest, OpenDatasetLoadsThePacketAsUnchangedRows)
{
    ClientDataSet source;
    makeOrders(source);
    source.Append();
    source.FieldByName(u"ID").SetAsInteger(1);
    source.FieldByName(u"NAME").SetAsString(QStringLiteral("甲"));
    source.Post();
    const QByteArray packet = source.SaveToBytes();
    // Captures packet by reference, which works because packet lives until the end of the test,
    // after the last request.
    m_reply = [&](MessageWriter &w) { w.addBlock(packet); };

    ClientDataSet ds;
    // Page 0 goes out as page 1, while -1 is sent unchanged. Both rounds load into the same
    // dataset, so the second must replace the row of the first: the count stays 1 and does not
    // become 2.
    for (const int page : {0, -1}) {
        OPEN_DATASET(ds, QStringLiteral("SELECT * FROM ORDERS"), page);
        MessageWriter w;
        w.reset();
        w.addByte(0);
        w.addLongText(QStringLiteral("SELECT * FROM ORDERS"));
        w.addUInt16(20);
        w.addInt32(page == 0 ? 1 : page);
        EXPECT_EQ(server.lastItems(), ItemsOf(w));
        ASSERT_TRUE(ds.Active());
        EXPECT_EQ(ds.RecordCount(), 1);
        // The row was appended in source, yet here it counts as data read from the server. If it
        // counted as a change, the next APPLY_UPDATES would send it back as an insert.
        EXPECT_EQ(ds.ChangeCount(), 0);
        EXPECT_EQ(ds.FieldByName(u"NAME").AsString(), QStringLiteral("甲"));
    }
}

TEST_F(RequestFunctionsTest, ApplyUpdatesSendsOnlyChangedDatasets)
{
    // header stays without changes, so neither it nor its name may be sent. Names and datasets are
    // paired by position, and dropping the first pair must not give the name ORDERS to the rows of
    // lines.
    ClientDataSet header, lines;
    makeOrders(header);
    makeOrders(lines);
    lines.Append();
    lines.FieldByName(u"ID").SetAsInteger(5);
    lines.FieldByName(u"NAME").SetAsString(QStringLiteral("行"));
    // left in insert state: APPLY_UPDATES posts it

    APPLY_UPDATES(QStringLiteral("ORDERS; ORDERITM"), {&header, &lines});
    const auto items = server.lastItems();
    // The sizes are asserted before the items are read by index. The name arrives as "ORDERITM",
    // without the blank that follows the semicolon in the call.
    ASSERT_EQ(items.size(), 5u); // selector, count, name, block size, block
    EXPECT_EQ(items[0], QByteArray(1, '\0'));
    int32_t count = 0;
    // Copied because the bytes of an item need not be aligned for an int32_t.
    std::memcpy(&count, items[1].constData(), 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(items[2], QByteArray("ORDERITM"));
    // The block is wrapped twice: it holds a variant, and the bytes in that variant are the delta
    // packet.
    const DeltaPacket delta = DeltaPacket::fromBytes(VariantFromBytes(items[4]).toBytes());
    ASSERT_EQ(delta.rowCount(), 1);
    EXPECT_EQ(delta.kind(0), DeltaPacket::Kind::Insert);
    // After a successful request the changes count as applied; if they remained, the next call
    // would insert the same row again.
    EXPECT_EQ(lines.ChangeCount(), 0);
}

TEST_F(RequestFunctionsTest, ApplyUpdatesKeepsChangesOnErrorAndRefusesMismatchedNames)
{
    ClientDataSet lines;
    makeOrders(lines);
    lines.Append();
    lines.FieldByName(u"ID").SetAsInteger(5);
    lines.Post();

    server.onRequest = [](FakeConnection &c, MessageReader &) { c.replyError(ERR_SERVER_EXCEPTION, QStringLiteral("重复的键")); };
    // The server refused the row, so it has to stay a pending change; otherwise the user's input
    // would be lost and could not be sent again.
    EXPECT_THROW(APPLY_UPDATES(QStringLiteral("ORDERITM"), {&lines}), QOV_SERVEREngineError);
    EXPECT_EQ(lines.ChangeCount(), 1);

    const uint16_t before = server.lastCode();
    try {
        // Two names for one dataset cannot be paired, and the client answers with its own
        // parameter error, not with the server's.
        APPLY_UPDATES(QStringLiteral("ORDERS;ORDERITM"), {&lines});
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("对不起，传入的参数不正确"));
    }
    EXPECT_EQ(server.lastCode(), before);
}

// Without a connection nothing else is looked at: not the names, and the
// line being inserted stays open.
TEST_F(RequestFunctionsTest, ApplyUpdatesChecksTheConnectionFirst)
{
    ClientDataSet lines;
    makeOrders(lines);
    // There is no Post() here, so the dataset is in insert state when APPLY_UPDATES gets it.
    lines.Append();
    lines.FieldByName(u"ID").SetAsInteger(5);

    TransportHooks h;
    h.reconnect = [] { return false; };
    transport.setHooks(h);
    // The hook is set before this, so that the next call already finds reconnecting refused.
    transport.DisconnectServer();
    // The second text has two names for one dataset. It must give the same connection error as the
    // first, which shows that the names are not compared before the connection is checked.
    for (const char *names : {"ORDERITM", "ORDERS;ORDERITM"}) {
        SCOPED_TRACE(names);
        try {
            APPLY_UPDATES(QString::fromUtf8(names), {&lines});
            FAIL() << "no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), NotConnectedText());
        }
        // With a connection the row would have been posted by the call. Still being in insert
        // state, it can be edited further after the error.
        EXPECT_EQ(lines.state(), ClientDataSet::State::Insert);
    }
}

} // namespace
