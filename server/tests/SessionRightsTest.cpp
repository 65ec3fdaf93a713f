// The database's own privileges decide who writes rights and posted
// documents, whatever path a client's statement takes.
#include "foundation/ByteReader.h"
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/SessionRoles.h"
#include "server/tests/DataServerFixture.h"
#include "server/tests/ProcessMemory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix::test {
namespace {

// The delivered catalogue's database with these users: 7 of company 1
// who may open the receipt window (and post receipts: letUserPost), 8 of company 1 who may
// only open the receipt window, 9 of company 2 who may post and take back
// receipts, 3 with the staff window and its "设置权限", 4 inheriting from
// user 1, 5 inheriting from 3; all with password "secret". A supplier, a
// store and goods A for documents.
class SessionRightsTest : public DataServerTestOn<CatalogueSchemaTest>
{
protected:
    void makeUsers() override
    {
        UserDatabase(db(), system(), catalogueSchema()).CreateUserDatabase(1, QString());
        SessionPrivileges::Apply(db());
        SessionPrivileges::Apply(system(), catalogueSchema());
        sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (7, '职员', 1, -1), (3, '人事', 0, -1),"
            " (4, '继承一号', 0, 1), (5, '继承人事', 0, 3), (8, '店员', 1, -1), (9, '二公司会计', 2, -1);"
            "INSERT INTO rightsitm (userid, id, item_id) VALUES (3, 181, -1), (3, 181, 4), (7, 96, -1),"
            " (8, 96, -1), (9, 96, -1), (9, 96, 4), (9, 96, 5);"
            "INSERT INTO corp (corpno, description) VALUES (1, '一公司'), (2, '二公司');"
            "INSERT INTO allstore (corpno, storeno, description, treeno) VALUES (1, 10, '总仓', 1);"
            "INSERT INTO cargo (id, name, unittax) VALUES ('A', '衬衫', 1);"
            "INSERT INTO kesh (corpno, custno, company) VALUES (1, 5, '供应商')");
        for (int32_t user : {1, 3, 4, 5, 8, 9})
            passwordStore()->SetHash(user, PasswordHash::hash(QStringLiteral("secret")));
    }

    void sql(const char *statements)
    {
        for (const QString &s : QString::fromUtf8(statements).split(u';', Qt::SkipEmptyParts))
            db().ExecuteSql(s);
    }
    QString text(const QString &query) { return db().Query(query).text(0, 0); }
    // User 7 may post receipts and take them back, as the rights window
    // grants it.
    void letUserPost() { sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (7, 96, 4), (7, 96, 5)"); }

    std::unique_ptr<WireTestClient> logon(int32_t user)
    {
        auto c = std::make_unique<WireTestClient>(m_listener->port());
        const MessageReader r = c->login(true, user, QStringLiteral("secret"));
        EXPECT_EQ(r.code(), 0) << "logon of " << user;
        return c;
    }

    // What decides who may do what, one line per row.
    QString rightsState()
    {
        return text(QStringLiteral(
            "SELECT (SELECT string_agg(userid || ',' || id || ',' || item_id, ' ' ORDER BY 1) FROM rightsitm)"
            " || ' | ' || (SELECT string_agg(userid || ',' || COALESCE(nbr, '') || ',' || COALESCE(corpno, 0) || ','"
            " || COALESCE(rightno, 0) || ',' || COALESCE(isfired, ''), ' ' ORDER BY userid) FROM users)"
            " || ' | ' || (SELECT count(*) FROM user_store)"));
    }

    MessageReader execSql(const QString &statement, WireTestClient *client = nullptr, uint8_t selector = 0)
    {
        return call(
            CMD_EXECSQL,
            [&](MessageWriter &w) {
                w.addByte(selector);
                w.addLongText(statement);
            },
            client);
    }
    MessageReader deleteValue(const QString &table, const QString &keys, const std::vector<Variant> &values,
                              WireTestClient *client = nullptr)
    {
        return call(
            CMD_DELETEVALUE,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addShortText(table);
                w.addShortText(keys);
                w.addVariantList(values);
            },
            client);
    }
    MessageReader post(const QString &djbh, int32_t direction, WireTestClient *client = nullptr)
    {
        return call(
            CMD_DJEXEC,
            [&](MessageWriter &w) {
                w.addInt32(1);
                w.addInt32(96);
                w.addShortText(djbh);
                w.addInt32(direction);
                w.addInt32(1);
            },
            client);
    }
    // Loads the rows of `table` that `where` picks, lets `change` edit them
    // and saves the change log.
    MessageReader save(const QString &table, const QString &where, const std::function<void(ClientDataSet &)> &change,
                       WireTestClient *client = nullptr)
    {
        ClientDataSet rows;
        load(rows, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + where, client);
        change(rows);
        return apply({{table, &rows}}, client);
    }

    // Receipt djbh of `quantity` pieces of A worth 10 each, saved by the
    // clerk as the purchase receipt window saves it.
    void enterReceipt(const QString &djbh, int quantity, WireTestClient *client = nullptr)
    {
        ClientDataSet head, lines;
        load(head, QStringLiteral("SELECT * FROM bscargo WHERE 1=0"), client);
        load(lines, QStringLiteral("SELECT * FROM bscitems WHERE 1=0"), client);
        head.Append();
        head.FieldByName(u"CORPNO").SetAsInteger(1);
        head.FieldByName(u"DJLX").SetAsInteger(96);
        head.FieldByName(u"DJBH").SetAsString(djbh);
        head.FieldByName(u"CUSTNO").SetAsInteger(5);
        head.FieldByName(u"STORENO").SetAsInteger(10);
        for (const char16_t *zero : {u"STATE", u"P1", u"P2", u"P3", u"CRKSL", u"SFKJE", u"SKFPJE"})
            head.FieldByName(zero).SetAsInteger(0);
        head.FieldByName(u"SUBTOTAL").SetAsDecimal(Decimal::fromInt(quantity * 10));
        head.Post();
        lines.Append();
        lines.FieldByName(u"CORPNO").SetAsInteger(1);
        lines.FieldByName(u"DJLX").SetAsInteger(96);
        lines.FieldByName(u"DJBH").SetAsString(djbh);
        lines.FieldByName(u"ITEMNO").SetAsInteger(1);
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("A"));
        lines.FieldByName(u"UNIT_TAX").SetAsInteger(1);
        lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(quantity));
        lines.FieldByName(u"AMOUNT").SetAsDecimal(Decimal::fromInt(quantity * 10));
        lines.Post();
        MessageReader r = apply({{QStringLiteral("BSCARGO"), &head}, {QStringLiteral("BSCITEMS"), &lines}}, client);
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    }

    // The line's quantity set to `quantity` (its amount follows).
    static void setQuantity(ClientDataSet &lines, int quantity)
    {
        lines.Edit();
        lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(quantity));
        lines.FieldByName(u"AMOUNT").SetAsDecimal(Decimal::fromInt(quantity * 10));
        lines.Post();
    }

    // The header's total made to follow its line, as the window saves it.
    MessageReader saveTotal(const QString &where, int quantity)
    {
        return save(QStringLiteral("BSCARGO"), where, [quantity](ClientDataSet &head) {
            head.Edit();
            head.FieldByName(u"SUBTOTAL").SetAsDecimal(Decimal::fromInt(quantity * 10));
            head.Post();
        });
    }

    // The stock journal, and what of the login roles outlives a session:
    // their defaults, their passwords, the large objects.
    QString journal()
    {
        return text(QStringLiteral("SELECT count(*) || ',' || COALESCE(sum(quantity)::float8, 0) FROM stock_journal"));
    }
    static QString rolesState()
    {
        auto admin = PrivateCluster::instance().adminConnection(DbName());
        admin->Open();
        return admin
            ->Query(QStringLiteral(
                "SELECT (SELECT count(*) FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole"
                " WHERE r.rolname LIKE '%\\_user' OR r.rolname LIKE '%\\_rights')"
                " || ' | ' || (SELECT string_agg(md5(COALESCE(rolpassword, '')), ',' ORDER BY rolname) FROM pg_authid"
                " WHERE rolname LIKE '%\\_user' OR rolname LIKE '%\\_rights')"
                " || ' | ' || (SELECT count(*) FROM pg_largeobject_metadata)"))
            .text(0, 0);
    }

    QString stockOfA()
    {
        return text(QStringLiteral("SELECT COALESCE((SELECT quantity::float8 || '|' || amount::float8 FROM currents"
                                   " WHERE corpno = 1 AND storeno = 10 AND id = 'A'), 'none')"));
    }
};

std::string errorOf(MessageReader &r)
{
    return r.atEnd() ? std::string() : r.readShortText().toStdString();
}

struct Attempt {
    const char *what;
    std::function<MessageReader()> send;
};

} // namespace

TEST_F(SessionRightsTest, AUserWithoutRightsCannotWriteRightsOrUsersThroughAnyCommand)
{
    const QString before = rightsState();
    const QString owner = text(QStringLiteral("SELECT current_user"));
    ClientDataSet rights;
    const auto sets = [](ClientDataSet &rows) {
        rows.Append();
        rows.FieldByName(u"USERID").SetAsInteger(7);
        rows.FieldByName(u"ID").SetAsInteger(181);
        rows.FieldByName(u"ITEM_ID").SetAsInteger(4);
        rows.Post();
    };
    const std::vector<Attempt> attempts = {
        {"every right by one statement",
         [&] {
             return execSql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 7, m, i"
                                           " FROM generate_series(-1, 300) m, generate_series(-1, 20) i"
                                           " ON CONFLICT DO NOTHING"));
         }},
        {"through the system connection",
         [&] { return execSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 181, 4)"), nullptr, 1); }},
        {"renaming user 1", [&] { return execSql(QStringLiteral("UPDATE USERS SET NBR = '我' WHERE USERID = 1")); }},
        {"his own inheritance",
         [&] {
             return writeValue(QStringLiteral("USERS"), QStringLiteral("USERID"), QStringLiteral("RIGHTNO"),
                               {Variant(7)}, {Variant(1)}, 1);
         }},
        {"his own company",
         [&] {
             return save(QStringLiteral("USERS"), QStringLiteral("USERID = 7"), [](ClientDataSet &rows) {
                 rows.Edit();
                 rows.FieldByName(u"CORPNO").SetAsInteger(0);
                 rows.Post();
             });
         }},
        {"a right by a keyed write",
         [&] {
             return writeValue(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID"), QStringLiteral("ITEM_ID"),
                               {Variant(7), Variant(181)}, {Variant(4)}, 3);
         }},
        {"a right by a change log", [&] { return save(QStringLiteral("RIGHTSITM"), QStringLiteral("1=0"), sets); }},
        {"changing a right by a change log",
         [&] {
             return save(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID = 7"), [](ClientDataSet &rows) {
                 rows.Edit();
                 rows.FieldByName(u"ID").SetAsInteger(181);
                 rows.Post();
             });
         }},
        {"deleting rights by a keyed delete",
         [&] { return deleteValue(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID"), {Variant(3)}); }},
        {"deleting rights by a statement", [&] { return execSql(QStringLiteral("DELETE FROM RIGHTSITM")); }},
        {"a store of his own",
         [&] {
             return execSql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (7, 10, 1)"));
         }},
        {"emptying the rights", [&] { return execSql(QStringLiteral("TRUNCATE RIGHTSITM")); }},
    };
    for (const Attempt &a : attempts) {
        MessageReader r = a.send();
        EXPECT_EQ(r.code(), ERR_SECURITY_CHECK) << a.what;
        EXPECT_EQ(errorOf(r), SessionPrivileges::RightsRefusal().toStdString()) << a.what;
        EXPECT_EQ(rightsState(), before) << a.what;
    }
    // Nor does the owner's role come back within the session.
    for (const QString &escape :
         {QStringLiteral("SET ROLE ") + owner, QStringLiteral("SET SESSION AUTHORIZATION ") + owner})
        EXPECT_EQ(execSql(escape).code(), ERR_SECURITY_CHECK) << escape.toStdString();
    EXPECT_EQ(execSql(QStringLiteral("RESET ROLE")).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 181, 4)")).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(rightsState(), before);

    // The session goes on, in a transaction of its own too: the refused
    // statement is undone alone.
    ASSERT_EQ(call(CMD_START_TRANSACTION).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("UPDATE USERS SET RIGHTNO = 1 WHERE USERID = 7")).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(execSql(QStringLiteral("UPDATE CARGO SET NAME = '衬衣' WHERE ID = 'A'")).code(), 0);
    ASSERT_EQ(call(CMD_COMMIT).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM cargo WHERE id = 'A'")), QStringLiteral("衬衣"));
    // The logon's own counting stays his to write.
    EXPECT_EQ(writeValue(QStringLiteral("USERS"), QStringLiteral("USERID"), QStringLiteral("LAST_DATE;REGCOUNT"),
                         {Variant(7)}, {Variant(QStringLiteral("2026-01-02")), Variant(3)}, 1)
                  .code(),
              0);
    EXPECT_EQ(rightsState(), before);
}

TEST_F(SessionRightsTest, TheRightsEditorsRightsDecideAndTakeEffectAtTheNextRequest)
{
    auto hr = logon(3);
    auto supervisor = logon(1);
    const auto grantItem = [&](WireTestClient *c, int item) {
        return writeValue(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID"), QStringLiteral("ITEM_ID"),
                          {Variant(7), Variant(96)}, {Variant(item)}, 3, c);
    };
    MessageReader granted = grantItem(hr.get(), 4);
    ASSERT_EQ(granted.code(), 0) << errorOf(granted);
    EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM rightsitm WHERE userid = 7 AND id = 96 AND item_id = 4")),
              QStringLiteral("1"));

    // Inheriting counts the other user's rows, never user 1's exemption.
    auto fromHr = logon(5);
    auto fromOne = logon(4);
    EXPECT_EQ(grantItem(fromHr.get(), 5).code(), 0);
    EXPECT_EQ(grantItem(fromOne.get(), 6).code(), ERR_SECURITY_CHECK);

    // User 1 takes item 4 from user 3, and gives both to the clerk: each
    // session's next request counts the rights as they are now.
    ASSERT_EQ(deleteValue(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID;ITEM_ID"),
                          {Variant(3), Variant(181), Variant(4)}, supervisor.get())
                  .code(),
              0);
    MessageReader refused = grantItem(hr.get(), 7);
    EXPECT_EQ(refused.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(errorOf(refused), SessionPrivileges::RightsRefusal().toStdString());
    EXPECT_EQ(grantItem(fromHr.get(), 7).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(grantItem(nullptr, 7).code(), ERR_SECURITY_CHECK);
    ASSERT_EQ(
        execSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 181, -1), (7, 181, 4)"), supervisor.get()).code(), 0);
    EXPECT_EQ(grantItem(nullptr, 7).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(item_id::text, ',' ORDER BY item_id) FROM rightsitm"
                                  " WHERE userid = 7 AND id = 96")),
              QStringLiteral("-1,4,5,7"));
}

TEST_F(SessionRightsTest, PostedDocumentsChangeOnlyThroughThePostingRoutines)
{
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    MessageReader posted = post(QStringLiteral("R1"), 1);
    ASSERT_EQ(posted.code(), 0) << errorOf(posted);
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));

    const QString doc = QStringLiteral("corpno = 1 AND djlx = 96 AND djbh = 'R1'");
    const QString snapshot =
        QStringLiteral("SELECT (SELECT string_agg(state || ',' || subtotal::float8, ' ') FROM"
                       " bscargo) || ' | ' || (SELECT string_agg(itemno || ',' || quantity::float8,"
                       " ' ' ORDER BY itemno) FROM bscitems)");
    const QString before = text(snapshot);
    auto supervisor = logon(1);
    const std::vector<Attempt> attempts = {
        {"its lines by a change log",
         [&] { return save(QStringLiteral("BSCITEMS"), doc, [](ClientDataSet &l) { setQuantity(l, 12); }); }},
        {"a line more by a statement",
         [&] {
             return execSql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY)"
                                           " VALUES (1, 96, 'R1', 2, 'A', 5)"));
         }},
        {"its header by a keyed write",
         [&] {
             return writeValue(QStringLiteral("BSCARGO"), QStringLiteral("CORPNO;DJLX;DJBH"),
                               QStringLiteral("SUBTOTAL"), {Variant(1), Variant(96), Variant(QStringLiteral("R1"))},
                               {Variant(1)}, 1);
         }},
        {"unposting it by hand",
         [&] { return execSql(QStringLiteral("UPDATE BSCARGO SET STATE = 0 WHERE ") + doc, supervisor.get()); }},
        {"its lines deleted by user 1",
         [&] { return execSql(QStringLiteral("DELETE FROM BSCITEMS WHERE ") + doc, supervisor.get()); }},
        {"a document entered as posted",
         [&] {
             return execSql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE) VALUES (1, 96, 'R9', 1)"));
         }},
    };
    for (const Attempt &a : attempts) {
        MessageReader r = a.send();
        EXPECT_NE(r.code(), 0) << a.what;
        EXPECT_EQ(errorOf(r),
                  std::string("对不起，单据“") + (std::string(a.what) == "a document entered as posted" ? "R9" : "R1")
                      + "”已经审核，不能修改")
            << a.what;
        EXPECT_EQ(text(snapshot), before) << a.what;
    }

    // The maintenance's rebuilds still reach posted documents.
    EXPECT_EQ(execSql(QStringLiteral("SELECT USER_RECALC_CB()"), supervisor.get()).code(), 0);
    // Taken back, the clerk edits and posts it again as before.
    ASSERT_EQ(post(QStringLiteral("R1"), -1).code(), 0);
    MessageReader edited = save(QStringLiteral("BSCITEMS"), doc, [](ClientDataSet &l) { setQuantity(l, 12); });
    ASSERT_EQ(edited.code(), 0) << errorOf(edited);
    ASSERT_EQ(saveTotal(doc, 12).code(), 0);
    ASSERT_EQ(post(QStringLiteral("R1"), 1).code(), 0);
    EXPECT_EQ(stockOfA(), QStringLiteral("12|120"));
}

TEST_F(SessionRightsTest, AUserWithoutTheRightGetsNoWayRoundTheServersChecks)
{
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    // Posted by user 7, who names user 1 as the poster: the session's own
    // user posts.
    ASSERT_EQ(post(QStringLiteral("R1"), 1).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT shheren FROM bscargo WHERE djbh = 'R1'")), QStringLiteral("7"));

    auto clerk = logon(8);
    auto elsewhere = logon(9);
    // Plug-in 3001 for user 1 alone, stored by him.
    auto supervisor = logon(1);
    MessageReader stored = execSql(QStringLiteral("INSERT INTO WG_MANAGER (ID, TYPE, DESCRIPTION, USERID, SCRIPT)"
                                                  " VALUES (3001, 0, '报表', '\"1\"', 'report')"),
                                   supervisor.get());
    ASSERT_EQ(stored.code(), 0) << errorOf(stored);
    const QString backups = m_context.backupFolder;
    for (const QString &file : {backups + QStringLiteral("/A.DAT"), m_context.tempFolder + QStringLiteral("/T.DAT")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("backup"), 6);
    }
    ASSERT_TRUE(QDir(backups).mkpath(QStringLiteral("TEMP_0")));
    const auto files = [&] {
        return QDir(backups).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).join(u',') + u'|'
            + QDir(m_context.tempFolder).entryList(QDir::Files).join(u',');
    };
    // User 9 of company 2 may enter opening stock and count stock.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 262, -1), (9, 262, 9), (9, 123, -1)");
    const auto state = [&] {
        return rightsState() + QStringLiteral(" | ")
            + text(QStringLiteral("SELECT string_agg(djbh || ',' || state || ',' || shheren, ' ') FROM bscargo"))
            + QStringLiteral(" | ") + stockOfA() + QStringLiteral(" | ") + journal() + QStringLiteral(" | ")
            + rolesState() + QStringLiteral(" | ") + files() + QStringLiteral(" | ")
            + text(QStringLiteral("SELECT string_agg(id || ',' || type || ',' || userid || ','"
                                  " || encode(script, 'escape'), ' ' ORDER BY id) FROM wg_manager"));
    };
    const auto fileRequest = [&](uint16_t code, const QStringList &paths, const QByteArray &bytes = {}) {
        return call(
            code,
            [&](MessageWriter &w) {
                for (const QString &path : paths)
                    w.addLongText(path);
                if (code == CMD_UPLOAD_FILE)
                    w.addBlock(bytes);
            },
            clerk.get());
    };
    const auto takeBack = [&](WireTestClient *c) { return post(QStringLiteral("R1"), -1, c); };
    const std::string engineRefusal = "对不起，您没有这个操作的权限：";
    const std::string maintenanceRefusal = "对不起，您没有数据库维护的权限";
    const std::string settingsRefusal =
        "对不起，客户端的语句不能修改数据库的登录角色、口令或数据库服务器的设置：它们对所有用户都有效";
    const auto openRows = [&](const QString &statement, WireTestClient *c) {
        return call(
            CMD_OPEN_ROWS,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addLongText(statement);
                w.addUInt16(0xFFFF);
                w.addInt32(-1);
            },
            c);
    };

    struct Case {
        const char *what;
        std::function<MessageReader()> send;
        std::string error; // an engine's refusal: its start
    };
    const std::vector<Case> cases = {
        {"a temporary table standing in for the rights",
         [&] {
             return execSql(QStringLiteral("CREATE TEMP TABLE RIGHTSITM (USERID integer, ID integer, ITEM_ID integer)"),
                            clerk.get());
         },
         engineRefusal},
        {"moving a backup out",
         [&] {
             return fileRequest(CMD_RENAME_FILE, {QStringLiteral("{BACKUP}/A.DAT"), QStringLiteral("{TEMP}/A.DAT")});
         },
         "对不起，您没有备份数据的权限，不能移动备份文件"},
        {"moving a file into the backups",
         [&] {
             return fileRequest(CMD_RENAME_FILE, {QStringLiteral("{TEMP}/T.DAT"), QStringLiteral("{BACKUP}/T.DAT")});
         },
         "对不起，您没有备份数据的权限，不能移动备份文件"},
        {"uploading a backup",
         [&] { return fileRequest(CMD_UPLOAD_FILE, {QStringLiteral("{BACKUP}/B.DAT")}, "planted"); },
         "对不起，您没有备份或恢复数据的权限，不能上传备份文件"},
        {"deleting a backup", [&] { return fileRequest(CMD_DELETE_FILE, {QStringLiteral("{BACKUP}/A.DAT")}); },
         "对不起，您没有备份数据的权限，不能删除备份文件"},
        {"a folder among the backups",
         [&] { return fileRequest(CMD_CREATE_TEMP_FOLDER, {QStringLiteral("{BACKUP}")}); },
         "对不起，您没有备份数据的权限，不能在备份文件夹中创建文件夹"},
        {"deleting a folder among the backups",
         [&] { return fileRequest(CMD_DELETE_FOLDER, {QStringLiteral("{BACKUP}/TEMP_0")}); },
         "对不起，您没有备份数据的权限，不能删除备份文件夹中的文件夹"},
        {"uploading past the size",
         [&] {
             return fileRequest(CMD_UPLOAD_FILE, {QStringLiteral("{TEMP}/BIG.DAT")}, QByteArray((64 << 20) + 1, 'x'));
         },
         "对不起，您要上传的文件{TEMP}/BIG.DAT太大，服务器只接受64MB以内的文件"},
        {"taking back another company's receipt", [&] { return takeBack(elsewhere.get()); },
         "这张单据是[一公司]开的，您不是用这个公司身份登录。所以不能反审核！"},
        {"taking back without the right", [&] { return takeBack(clerk.get()); }, "对不起，您没有反审核单据的权限"},
        {"calling the posting routine",
         [&] { return execSql(QStringLiteral("SELECT user_execdj(1, 'R1', 96, -1, 1)"), clerk.get()); }, engineRefusal},
        {"calling the receipt's posting rule",
         [&] { return execSql(QStringLiteral("SELECT user_execdj_96(1, 'R1', 96, -1, 1)"), clerk.get()); },
         engineRefusal},
        {"ending the other sessions' connections",
         [&] {
             return execSql(
                 QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"),
                 clerk.get());
         },
         engineRefusal},
        {"cancelling their statements",
         [&] { return execSql(QStringLiteral("SELECT pg_cancel_backend(pid) FROM pg_stat_activity"), clerk.get()); },
         engineRefusal},
        {"a lock that outlives the request",
         [&] { return execSql(QStringLiteral("SELECT pg_advisory_lock(1)"), clerk.get()); }, engineRefusal},
        {"rewriting every table", [&] { return call(CMD_SHRINK_LOG, {}, clerk.get()); },
         "对不起，您没有数据库维护的权限"},
        {"repairing documents as the owner",
         [&] { return execSql(QStringLiteral("SELECT USER_REPAIR_TYPES('LSD_ORDER')"), clerk.get()); },
         "对不起，您没有数据库维护的权限"},
        {"planting the daily report's formula",
         [&] {
             return execSql(
                 QStringLiteral("INSERT INTO WG_MANAGER (ID, TYPE, DESCRIPTION, SCRIPT) VALUES"
                                " (287, 1, '日报公式', convert_to('EXECSQL(\"DELETE FROM RIGHTSITM\")', 'UTF8'))"),
                 clerk.get());
         },
         "对不起，您没有引入外挂的权限"},
        {"replacing a plug-in's report",
         [&] {
             return writeValue(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), QStringLiteral("SCRIPT"),
                               {Variant(3001)}, {Variant::fromBytes(QByteArray("planted"))}, 1, clerk.get());
         },
         "对不起，您没有执行“外挂管理”的权限"},
        {"showing a plug-in to everybody",
         [&] { return execSql(QStringLiteral("UPDATE WG_MANAGER SET USERID = '' WHERE ID = 3001"), clerk.get()); },
         "对不起，您没有修改外挂使用人的权限"},
        {"raising another company's stock",
         [&] {
             return execSql(QStringLiteral("UPDATE CURRENTS SET QUANTITY = QUANTITY + 1000 WHERE CORPNO = 1"),
                            elsewhere.get());
         },
         engineRefusal},
        {"a journal row of no document",
         [&] {
             return execSql(QStringLiteral("INSERT INTO STOCK_JOURNAL (CORPNO, DJLX, DJBH, STOCK_CORPNO, STORENO, ID,"
                                           " QUANTITY, AMOUNT) VALUES (1, 0, 'X', 1, 10, 'A', 500, 0)"),
                            elsewhere.get());
         },
         engineRefusal},
        {"stock booked through the journal's routine",
         [&] {
             return execSql(QStringLiteral("SELECT user_stock_move(1, 0, 'X', 0, 1, 10, -1, 'A', 500, 0)"),
                            elsewhere.get());
         },
         engineRefusal},
        {"an opening stock without the right",
         [&] { return execSql(QStringLiteral("SELECT user_opening_stock(1, 10, -1, 'A', 510, 0)"), clerk.get()); },
         "对不起，您没有录入期初库存的权限"},
        {"an opening stock of another company",
         [&] { return execSql(QStringLiteral("SELECT user_opening_stock(1, 10, -1, 'A', 510, 0)"), elsewhere.get()); },
         "对不起，您不是用这个公司身份登录，不能录入它的期初库存"},
        {"rebuilding all stock", [&] { return execSql(QStringLiteral("SELECT USER_RECALC_CB()"), clerk.get()); },
         maintenanceRefusal},
        {"rebuilding the customers", [&] { return execSql(QStringLiteral("SELECT USER_RECALC_YSK()"), clerk.get()); },
         maintenanceRefusal},
        {"rebuilding the suppliers", [&] { return execSql(QStringLiteral("SELECT USER_RECALC_YFK()"), clerk.get()); },
         maintenanceRefusal},
        {"rebuilding the balances alone",
         [&] { return execSql(QStringLiteral("SELECT USER_RECALC_BALANCES(true)"), clerk.get()); }, engineRefusal},
        {"rebuilding the sources' marks",
         [&] { return execSql(QStringLiteral("SELECT USER_RECALC_MARKS(ARRAY[96])"), clerk.get()); }, engineRefusal},
        {"rebuilding stock alone",
         [&] { return execSql(QStringLiteral("SELECT USER_RECALC_STOCK(NULL, NULL)"), clerk.get()); }, engineRefusal},
        {"rebuilding a store", [&] { return execSql(QStringLiteral("SELECT User_ReCalcStoreCb(1, 10)"), clerk.get()); },
         maintenanceRefusal},
        {"rebuilding another company's store for a count",
         [&] { return execSql(QStringLiteral("SELECT User_ReCalcStoreCb(1, 10)"), elsewhere.get()); },
         maintenanceRefusal},
        {"booking a stock-taking's figures",
         [&] { return execSql(QStringLiteral("SELECT USER_INSERT_PDD(1, 'X')"), clerk.get()); }, maintenanceRefusal},
        {"clearing stock rows",
         [&] { return execSql(QStringLiteral("SELECT USER_REPAIR_STOCK_ORPHANS()"), clerk.get()); },
         maintenanceRefusal},
        {"a read-only default for every later session",
         [&] {
             return execSql(QStringLiteral("ALTER ROLE CURRENT_USER SET default_transaction_read_only = on"),
                            clerk.get());
         },
         settingsRefusal},
        {"the same as a read",
         [&] {
             return openRows(QStringLiteral("ALTER ROLE CURRENT_USER SET default_transaction_read_only = on"),
                             clerk.get());
         },
         settingsRefusal},
        {"another time zone, behind comments and an empty statement",
         [&] {
             return execSql(QStringLiteral("-- zone\n; /* a /* nested */ one */ alter\tRole current_user IN DATABASE"
                                           " qov_jxc SET \"TimeZone\" = 'Pacific/Kiritimati'"),
                            clerk.get());
         },
         settingsRefusal},
        {"the login role's password",
         [&] { return execSql(QStringLiteral("ALTER USER CURRENT_USER PASSWORD 'locked'"), elsewhere.get()); },
         settingsRefusal},
        {"the server's settings",
         [&] { return execSql(QStringLiteral("ALTER SYSTEM SET work_mem = '1GB'"), clerk.get()); }, settingsRefusal},
        {"a block that does it",
         [&] {
             return execSql(QStringLiteral("DO $x$BEGIN EXECUTE 'ALTER ROLE ' || current_user || ' SET TimeZone = "
                                           "''UTC'''; END$x$"),
                            clerk.get());
         },
         "对不起，客户端不能执行DO语句块"},
        {"a large object", [&] { return execSql(QStringLiteral("SELECT lo_from_bytea(0, 'kept')"), clerk.get()); },
         engineRefusal},
        {"a message in the engine's log",
         [&] { return execSql(QStringLiteral("SELECT pg_logical_emit_message(false, 'x', 'y')"), clerk.get()); },
         engineRefusal},
        {"locking a table everybody posts into",
         [&] { return execSql(QStringLiteral("lock currents in access exclusive mode"), clerk.get()); },
         "对不起，客户端不能锁定整张表：其他用户的记账和查询都会等它"},
        {"reading the other sessions' statements",
         [&] { return openRows(QStringLiteral("SELECT pid, query FROM pg_stat_activity"), clerk.get()); },
         engineRefusal},
        {"reading them through the engine's function",
         [&] {
             return execSql(QStringLiteral("SELECT pg_stat_get_backend_activity(s) FROM pg_stat_get_backend_idset() s"),
                            clerk.get());
         },
         engineRefusal},
        {"deleting a plug-in",
         [&] {
             return deleteValue(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), {Variant(3001)}, elsewhere.get());
         },
         "对不起，您没有删除外挂的权限"},
    };
    const QString before = state();
    for (const Case &c : cases) {
        MessageReader r = c.send();
        EXPECT_NE(r.code(), 0) << c.what;
        const std::string error = errorOf(r);
        if (c.error == engineRefusal)
            EXPECT_EQ(error.substr(0, engineRefusal.size()), engineRefusal) << c.what << ": " << error;
        else
            EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(state(), before) << c.what;
    }
    // The plug-in manager's import right imports; user 1 repairs.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 285, -1), (9, 285, 1)");
    MessageReader imported =
        execSql(QStringLiteral("INSERT INTO WG_MANAGER (ID, TYPE, DESCRIPTION) VALUES (3002, 0, '二公司报表')"),
                elsewhere.get());
    EXPECT_EQ(imported.code(), 0) << errorOf(imported);
    MessageReader repaired = execSql(QStringLiteral("SELECT USER_REPAIR_TYPES('LSD_ORDER')"), supervisor.get());
    EXPECT_EQ(repaired.code(), 0) << errorOf(repaired);
    EXPECT_NE(execSql(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID = 3002"), elsewhere.get()).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("DELETE FROM WG_MANAGER WHERE ID = 3002"), supervisor.get()).code(), 0);
    sql("DELETE FROM rightsitm WHERE id = 285");
    ASSERT_EQ(state(), before);

    // Every session still works.
    for (WireTestClient *c : {m_client.get(), clerk.get(), elsewhere.get()})
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), c).code(), 0);

    // Where the engine could not take temporary tables away (an external
    // server's owner may not), one named like a rights table still grants
    // nothing: the server reads the rights elsewhere.
    const QString ordinary = text(QStringLiteral("SELECT current_user")) + QStringLiteral("_user");
    db().ExecuteSql(QStringLiteral("GRANT TEMPORARY ON DATABASE qov_jxc TO ") + ordinary);
    MessageReader shadow =
        execSql(QStringLiteral("CREATE TEMP TABLE RIGHTSITM AS SELECT 8 AS USERID, m AS ID, i AS ITEM_ID"
                               " FROM generate_series(-1, 300) m, generate_series(-1, 20) i"),
                clerk.get());
    db().ExecuteSql(QStringLiteral("REVOKE TEMPORARY ON DATABASE qov_jxc FROM ") + ordinary);
    ASSERT_EQ(shadow.code(), 0) << errorOf(shadow);
    MessageReader backup = call(
        CMD_BACKUP_DATABASE, [](MessageWriter &w) { w.addShortText(QStringLiteral("C")); }, clerk.get());
    EXPECT_EQ(backup.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(errorOf(backup), "对不起，您没有备份数据的权限");
    EXPECT_EQ(fileRequest(CMD_DELETE_FILE, {QStringLiteral("{BACKUP}/A.DAT")}).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(takeBack(clerk.get()).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(state(), before);

    // A new session of another user saves a document: no role default
    // made it read-only.
    auto later = logon(7);
    enterReceipt(QStringLiteral("R2"), 3, later.get());
}

TEST_F(SessionRightsTest, ARightsTableLockedInATransactionHoldsUpOtherLogonsOnlyForAWhile)
{
    // No client may lock a whole table; the owner's work, a restore
    // say, does.
    std::unique_ptr<DbConnection> owner = newConnection();
    owner->Open();
    owner->StartDbTransaction();
    owner->ExecuteSql(QStringLiteral("LOCK TABLE RIGHTSITM IN ACCESS EXCLUSIVE MODE"));
    WireTestClient waiting(m_listener->port());
    MessageReader refused = waiting.login(true, 3, QStringLiteral("secret"), true, 20000);
    EXPECT_NE(refused.code(), 0);
    EXPECT_EQ(errorOf(refused), "对不起，操作员和权限表正在被其他用户修改，请稍后再试");
    owner->CommitDbTransaction();
    EXPECT_EQ(WireTestClient(m_listener->port()).login(true, 3, QStringLiteral("secret")).code(), 0);
}

TEST_F(SessionRightsTest, ASaveAndAnAuditOfOneDocumentFollowOneAnother)
{
    enterReceipt(QStringLiteral("R1"), 10);
    enterReceipt(QStringLiteral("R2"), 10);
    auto auditor = logon(1);
    const QString lineOf = QStringLiteral("corpno = 1 AND djlx = 96 AND djbh = '%1'");

    // The save first: the audit waits for it and posts the saved lines.
    ASSERT_EQ(call(CMD_START_TRANSACTION).code(), 0);
    ASSERT_EQ(
        save(QStringLiteral("BSCITEMS"), lineOf.arg(QStringLiteral("R1")), [](ClientDataSet &l) { setQuantity(l, 3); })
            .code(),
        0);
    ASSERT_EQ(saveTotal(lineOf.arg(QStringLiteral("R1")), 3).code(), 0);
    {
        MessageWriter w;
        w.reset();
        w.addInt32(1);
        w.addInt32(96);
        w.addShortText(QStringLiteral("R1"));
        w.addInt32(1);
        w.addInt32(1);
        auditor->send(CMD_DJEXEC, w);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(call(CMD_COMMIT).code(), 0);
    MessageReader audited = auditor->reply();
    ASSERT_EQ(audited.code(), 0) << errorOf(audited);
    EXPECT_EQ(stockOfA(), QStringLiteral("3|30"));

    // Inside an open transaction a posting would wait for the locks that
    // transaction holds: refused, nothing posted.
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, auditor.get()).code(), 0);
    MessageReader inside = post(QStringLiteral("R2"), 1, auditor.get());
    EXPECT_NE(inside.code(), 0);
    EXPECT_EQ(errorOf(inside), "对不起，单据不能在未完成的事务中审核");
    ASSERT_EQ(call(CMD_COMMIT, {}, auditor.get()).code(), 0);
    EXPECT_EQ(stockOfA(), QStringLiteral("3|30"));

    // The audit first: the save is then refused.
    ASSERT_EQ(post(QStringLiteral("R2"), 1, auditor.get()).code(), 0);
    MessageReader saved =
        save(QStringLiteral("BSCITEMS"), lineOf.arg(QStringLiteral("R2")), [](ClientDataSet &l) { setQuantity(l, 5); });
    EXPECT_NE(saved.code(), 0);
    EXPECT_EQ(errorOf(saved), "对不起，单据“R2”已经审核，不能修改");
    EXPECT_EQ(text(QStringLiteral("SELECT quantity::float8 FROM bscitems WHERE ") + lineOf.arg(QStringLiteral("R2"))),
              QStringLiteral("10"));
    EXPECT_EQ(stockOfA(), QStringLiteral("13|130"));
}

TEST_F(SessionRightsTest, StockChangesForWhoHoldsTheOpeningStockOrTheMaintenanceRight)
{
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 262, -1), (9, 262, 9), (9, 123, -1), (8, 284, -1);"
        "INSERT INTO allstore (corpno, storeno, description, treeno) VALUES (2, 20, '二仓', 1)");
    auto elsewhere = logon(9);
    MessageReader opening =
        execSql(QStringLiteral("SELECT user_opening_stock(2, 20, -1, 'A', 5, 50)"), elsewhere.get());
    ASSERT_EQ(opening.code(), 0) << errorOf(opening);
    const QString place = QStringLiteral("SELECT quantity::float8 || '|' || amount::float8 FROM currents"
                                         " WHERE corpno = 2 AND storeno = 20 AND id = 'A'");
    EXPECT_EQ(text(place), QStringLiteral("5|50"));
    EXPECT_EQ(journal(), QStringLiteral("1,5"));
    // The count's window puts its own company's store right.
    db().ExecuteSql(QStringLiteral("UPDATE currents SET quantity = 7 WHERE corpno = 2"));
    MessageReader store = execSql(QStringLiteral("SELECT User_ReCalcStoreCb(2, 20)"), elsewhere.get());
    EXPECT_EQ(store.code(), 0) << errorOf(store);
    EXPECT_EQ(text(place), QStringLiteral("5|50"));

    // The maintenance rebuilds and clears.
    auto maintenance = logon(8);
    db().ExecuteSql(QStringLiteral("UPDATE currents SET quantity = 9 WHERE corpno = 2"));
    db().ExecuteSql(QStringLiteral("INSERT INTO currents (corpno, storeno, hw, id) VALUES (2, 20, -1, 'GONE')"));
    for (const char *routine : {"SELECT USER_RECALC_CB()", "SELECT USER_RECALC_YSK()", "SELECT USER_RECALC_YFK()",
                                "SELECT User_ReCalcStoreCb(1, 10)", "SELECT USER_REPAIR_STOCK_ORPHANS()"}) {
        MessageReader r = execSql(QString::fromLatin1(routine), maintenance.get());
        EXPECT_EQ(r.code(), 0) << routine << ": " << errorOf(r);
    }
    EXPECT_EQ(text(place), QStringLiteral("5|50"));
    EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM currents WHERE id = 'GONE'")), QStringLiteral("0"));
}

TEST_F(SessionRightsTest, AnOpenTransactionHoldsUpTheOthersPostingsOnlyForAWhile)
{
    using Clock = std::chrono::steady_clock;
    m_context.transactionIdleSeconds = 8;
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    auto clerk = logon(8);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    MessageReader locked = execSql(QStringLiteral("LOCK TABLE CURRENTS IN ACCESS EXCLUSIVE MODE"), clerk.get());
    EXPECT_EQ(locked.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(errorOf(locked), "对不起，客户端不能锁定整张表：其他用户的记账和查询都会等它");
    // The supplier's balance, which the receipt's posting moves, held.
    ASSERT_EQ(execSql(QStringLiteral("UPDATE KESH SET COMPANY = COMPANY WHERE CORPNO = 1"), clerk.get()).code(), 0);
    const Clock::time_point idleSince = Clock::now();

    const Clock::time_point asked = Clock::now();
    MessageReader waited = post(QStringLiteral("R1"), 1);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8));
    EXPECT_NE(waited.code(), 0);
    EXPECT_EQ(errorOf(waited), "对不起，单据“R1”要用的数据正被其他用户的事务占用，5秒内没有等到，没有记账，请稍后再试");
    EXPECT_EQ(stockOfA(), QStringLiteral("none"));

    // Keep-alives are no requests: the idle transaction is rolled back.
    while (Clock::now() - idleSince < std::chrono::seconds(10)) {
        clerk->sendBytes(HeartbeatFrame());
        int32_t answer = 0;
        ASSERT_TRUE(clerk->readBytes(reinterpret_cast<char *>(&answer), 4, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    MessageReader posted = post(QStringLiteral("R1"), 1);
    EXPECT_EQ(posted.code(), 0) << errorOf(posted);
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));
    MessageReader told = call(CMD_COMMIT, {}, clerk.get());
    EXPECT_NE(told.code(), 0);
    EXPECT_EQ(errorOf(told), "对不起，您的事务空闲超过8秒，已经被服务器撤消，事务中的修改都没有保存");
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0);
}

TEST_F(SessionRightsTest, TheStartTakesBackWhatWasSetOnTheLoginRoles)
{
    // Set outside the server, or by one that let it through.
    auto direct = DbConnection::CreateDbConnection(DbTypePrivate(), settings(), DbLogin::Ordinary);
    direct->Open();
    direct->ExecuteSql(QStringLiteral("ALTER ROLE CURRENT_USER SET default_transaction_read_only = on"));
    direct->ExecuteSql(
        QStringLiteral("ALTER ROLE CURRENT_USER IN DATABASE qov_jxc SET TimeZone = 'Pacific/Kiritimati'"));
    direct.reset();
    ASSERT_EQ(rolesState().section(u' ', 0, 0), QStringLiteral("2"));

    const DbServerSettings cluster = PrivateCluster::instance().sessionSettings();
    auto admin = PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    ProvideSessionRoles(*admin, cluster.privateUser, cluster.privatePassword);
    EXPECT_EQ(rolesState().section(u' ', 0, 0), QStringLiteral("0"));
    EXPECT_EQ(SessionPowersLeft(*admin, cluster.privateUser), QStringList());
    auto later = logon(9);
    EXPECT_EQ(execSql(QStringLiteral("UPDATE KESH SET COMPANY = '供应商' WHERE CUSTNO = 5"), later.get()).code(), 0);
}

// Four clerks' statements of 250 MB, each sent as 248 KB, at once: each
// is refused when its unpacking reaches the limit (64 MB), so the server
// never holds them, and the sessions go on.
TEST_F(SessionRightsTest, ARequestThatUnpacksPastTheLimitIsRefusedBeforeItIsHeld)
{
    constexpr qsizetype kStatement = qsizetype(250) << 20;
    const QByteArray sql = QByteArray("SELECT '");
    QByteArray items;
    AppendValue<int32_t>(items, 1);
    items.append('\0');
    AppendValue<int32_t>(items, 4);
    AppendValue<int32_t>(items, int32_t(kStatement));
    AppendValue<int32_t>(items, int32_t(kStatement));
    const QByteArray packed = DeflatedRun(items + sql, 'x', items.size() + kStatement, "'");
    QByteArray request(Wire::HeaderSize, '\0');
    PacketHeader{int32_t(packed.size() + Wire::HeaderSize), CMD_EXECSQL, int32_t(packed.size())}.write(request.data());
    request += packed;
    ASSERT_LT(request.size(), 300 << 10);

    std::vector<std::unique_ptr<WireTestClient>> clerks;
    for (int i = 0; i < 4; ++i)
        clerks.push_back(logon(8));
    TrimHeap();
    const qsizetype before = ResidentBytes();
    ResetPeakResident();
    for (auto &c : clerks)
        c->sendBytes(request);
    for (auto &c : clerks) {
        MessageReader r = c->reply(60000);
        EXPECT_NE(r.code(), 0);
        EXPECT_EQ(errorOf(r), "对不起，请求的数据解压后超过了服务器允许的64MB，服务器没有执行");
    }
    const qsizetype grown = PeakResidentBytes() - before;
    EXPECT_LT(grown, qsizetype(600) << 20) << (grown >> 20) << " MB";
    for (auto &c : clerks)
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), c.get()).code(), 0);
}

// Reads far larger than the limit of one answer (64 MB and more against
// 16 MB here, standing in for 1 GB against the default 256 MB), through
// every command that answers rows: each is refused with the limit's message
// while its rows arrive, so the server never holds them.
TEST_F(SessionRightsTest, EveryCommandThatAnswersRowsStopsAReadAtTheLimit)
{
    constexpr qsizetype kLimit = qsizetype(16) << 20;
    m_context.maxResultBytes = kLimit;
    auto clerk = logon(8);
    const QString manyRows = QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 65536)");
    const QString largeRows = QStringLiteral("SELECT repeat('x', 1000000) AS t FROM generate_series(1, 64)");
    // Large reads take a while where the tests run side by side.
    const auto slowCall = [&](uint16_t code, const std::function<void(MessageWriter &)> &fill) {
        MessageWriter w;
        w.reset();
        fill(w);
        clerk->send(code, w);
        return clerk->reply(60000);
    };
    const auto page = [&](uint16_t code, const QString &sql, uint16_t perPage) {
        return slowCall(code, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(sql);
            w.addUInt16(perPage);
            w.addInt32(1);
        });
    };
    const auto statement = [&](uint16_t code, const QString &sql, const std::function<void(MessageWriter &)> &more) {
        return slowCall(code, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(sql);
            if (more)
                more(w);
        });
    };
    const std::vector<Attempt> attempts = {
        {"every row of a data set", [&] { return page(CMD_OPEN_DATASET, manyRows, 0xFFFF); }},
        {"one page of large rows", [&] { return page(CMD_OPEN_DATASET, largeRows, 64); }},
        {"a stored query's rows", [&] { return statement(CMD_OPEN_READONLY, manyRows, {}); }},
        {"rows as values", [&] { return page(CMD_OPEN_ROWS, manyRows, 0xFFFF); }},
        {"a page of rows as values", [&] { return page(CMD_OPEN_ROWS, largeRows, 64); }},
        {"a column's values",
         [&] {
             return slowCall(
                 CMD_GETVALUE_LIST, [](MessageWriter &w) {
                     w.addByte(0);
                     w.addShortText(QStringLiteral("CARGO"));
                     w.addShortText(QStringLiteral("T"));
                     w.addLongText(QStringLiteral("CROSS JOIN (SELECT repeat('x', 1000) AS t FROM"
                                                  " generate_series(1, 65536)) g"));
                 });
         }},
        {"one field of a row",
         [&] {
             return statement(CMD_GET_SQLFIELD,
                              QStringLiteral("SELECT repeat('x', 9000000) AS t FROM generate_series(1, 3)"),
                              [](MessageWriter &w) {
                                  w.addShortText(QStringLiteral("T"));
                                  w.addInt32(0);
                              });
         }},
        {"a picture",
         [&] {
             return statement(
                 CMD_READ_BLOB,
                 QStringLiteral("SELECT convert_to(repeat('x', 17000000), 'UTF8') FROM generate_series(1, 3)"), {});
         }},
    };
    const std::string refusal = "对不起，查询的结果超过了服务器允许的16MB，请缩小查询的范围";
    for (const Attempt &a : attempts) {
        TrimHeap();
        const qsizetype before = ResidentBytes();
        ResetPeakResident();
        MessageReader r = a.send();
        const qsizetype grown = PeakResidentBytes() - before;
        EXPECT_NE(r.code(), 0) << a.what;
        EXPECT_EQ(errorOf(r), refusal) << a.what;
        EXPECT_LT(grown, 10 * kLimit) << a.what << ": " << (grown >> 20) << " MB";
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0) << a.what;
    }
    // A statement's rows nobody reads are not held either.
    TrimHeap();
    const qsizetype before = ResidentBytes();
    ResetPeakResident();
    MessageReader dropped =
        statement(CMD_EXECSQL, QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 262144)"), {});
    EXPECT_EQ(dropped.code(), 0) << errorOf(dropped);
    EXPECT_LT(PeakResidentBytes() - before, 4 * kLimit) << ((PeakResidentBytes() - before) >> 20) << " MB";
    // The rows of a read within the limit come as before.
    MessageReader rows = page(CMD_OPEN_ROWS, QStringLiteral("SELECT 'a' AS t UNION ALL SELECT 'b'"), 0xFFFF);
    ASSERT_EQ(rows.code(), 0) << errorOf(rows);
    EXPECT_EQ(rows.readInt32(), 1);
    EXPECT_EQ(rows.readInt32(), 2);
}

// Connections that never say a word: they wait without a thread, and
// neither the logged-on sessions nor a new logon notice them.
TEST_F(SessionRightsTest, ThousandsOfSilentConnectionsTakeNoThreadsAndALogonStillGetsIn)
{
    // Each connection is two descriptors of this process (client and server).
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const int count = files.rlim_max > 1200 ? int(std::min<rlim_t>(3000, (files.rlim_max - 1000) / 2)) : 100;
    if (count < 3000)
        std::fprintf(stderr, "only %d connections: the descriptor limit is %llu\n", count,
                     static_cast<unsigned long long>(files.rlim_max));
    std::vector<int> silent;
    const auto closeAll = [&] {
        for (int fd : silent)
            ::close(fd);
    };
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_listener->port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(ThreadCount(), 1000);
    const auto start = std::chrono::steady_clock::now();
    auto clerk = logon(8);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1")).code(), 0);
    closeAll();
}

// After a large answer (150 MB) or request (60 MB) and a small request,
// the session holds within a few MB of what it held before: its buffers, the
// memory the allocator kept for its thread, and libpq's buffers of its
// database connections.
TEST_F(SessionRightsTest, ASessionGivesItsBuffersBackAfterALargeAnswer)
{
    auto clerk = logon(8);
    const auto small = [&] { ASSERT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0); };
    // Large answers take a while where the tests run side by side.
    const auto slowCall = [&](uint16_t code, const std::function<void(MessageWriter &)> &fill) {
        MessageWriter w;
        w.reset();
        fill(w);
        clerk->send(code, w);
        return clerk->reply(60000);
    };
    const auto read = [&](uint16_t code, const char *sql, const std::function<void(MessageWriter &)> &more = {}) {
        MessageReader r = slowCall(code, [&](MessageWriter &w) {
            w.addByte(0);
            w.addLongText(QString::fromLatin1(sql));
            if (more)
                more(w);
        });
        EXPECT_EQ(r.code(), 0) << errorOf(r);
        EXPECT_GT(r.payloadSize(), qsizetype(150) << 20);
    };
    const auto wholeRead = [](MessageWriter &w) {
        w.addUInt16(0xFFFF);
        w.addInt32(-1);
    };
    const char *manyRows = "SELECT repeat('x', 1000) AS t FROM generate_series(1, 80000)";
    const QString statement = QStringLiteral("SELECT length('") + QString(60 << 20, u'x') + QStringLiteral("')");
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"a data set", [&] { read(CMD_OPEN_DATASET, manyRows, wholeRead); }},
        {"rows as values", [&] { read(CMD_OPEN_ROWS, manyRows, wholeRead); }},
        {"one large value",
         [&] {
             read(CMD_GET_SQLFIELD, "SELECT repeat('x', 80000000) AS t", [](MessageWriter &w) {
                 w.addShortText(QStringLiteral("T"));
                 w.addInt32(1);
             });
         }},
        {"a large picture", [&] { read(CMD_READ_BLOB, "SELECT convert_to(repeat('x', 160000000), 'UTF8')"); }},
        {"a large statement",
         [&] {
             EXPECT_EQ(slowCall(CMD_EXECSQL,
                                [&](MessageWriter &w) {
                                    w.addByte(0);
                                    w.addLongText(statement);
                                })
                           .code(),
                       0);
         }},
    };
    // glibc sizes its thresholds by what was freed before (an earlier test's
    // large buffers): one large answer first, so each case starts alike.
    if (!HeapHoldsFreedMemory())
        cases.front().second();
    for (const auto &[what, large] : cases) {
        small();
        const qsizetype residentBefore = ResidentBytes();
        const qsizetype heapBefore = HeapInUseBytes();
        large();
        small();
        const qsizetype heap = HeapInUseBytes() - heapBefore;
        EXPECT_LT(heap, qsizetype(8) << 20) << what << ": " << (heap >> 20) << " MB";
        // AddressSanitizer's allocator keeps what was freed a while, in the
        // resident figure: only the heap in use tells there.
        if (!HeapHoldsFreedMemory()) {
            const qsizetype resident = ResidentBytes() - residentBefore;
            EXPECT_LT(resident, qsizetype(8) << 20) << what << ": " << (resident >> 20) << " MB resident";
        }
    }
    // Inside a transaction the connection stays until the transaction ends:
    // what it wrote is committed, then the memory goes.
    const qsizetype heapBefore = HeapInUseBytes();
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    ASSERT_EQ(execSql(QStringLiteral("UPDATE CARGO SET NAME = '衬衣' WHERE ID = 'A'"), clerk.get()).code(), 0);
    cases[2].second();
    small();
    ASSERT_EQ(call(CMD_COMMIT, {}, clerk.get()).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM cargo WHERE id = 'A'")), QStringLiteral("衬衣"));
    small();
    EXPECT_LT(HeapInUseBytes() - heapBefore, qsizetype(8) << 20);
}

} // namespace quendix::test
