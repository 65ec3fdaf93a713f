// The database's own privileges decide who writes rights and posted
// documents, whatever path a client's statement takes.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/db/SessionRoles.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quendix::test {

// Twelve routes to the same protected tables are sent on the fixture's own session, user 7: plain
// statements, keyed writes, a keyed delete and change logs. They share one expected outcome, so a
// route that is refused for some other reason, such as a syntax error, still fails here, because
// both the code and the full message are compared.
TEST_F(SessionRightsTest, AUserWithoutRightsCannotWriteRightsOrUsersThroughAnyCommand)
{
    // Taken once, before the first attempt. An attempt that did write would therefore also fail
    // the comparisons of the attempts after it; look at the first failing label, not the last.
    const QString before = rightsState();
    // The fixture's own queries do not run as the client's role, so this yields the role a client
    // must not get back to. It is needed by name for the two escape statements below.
    const QString owner = text(QStringLiteral("SELECT current_user"));
    ClientDataSet rights;
    // Used with the filter 1=0, which matches no row, so the change log holds nothing but this one
    // inserted right.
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
             // Both series include their ends: 302 values times 22 values makes 6644 rows. ON
             // CONFLICT DO NOTHING passes over pairs that already exist, so a duplicate key cannot
             // be the reason the statement fails.
             return execSql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 7, m, i"
                                           " FROM generate_series(-1, 300) m, generate_series(-1, 20) i"
                                           " ON CONFLICT DO NOTHING"));
         }},
        {"through the system connection",
         [&] { return execSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 181, 4)"), nullptr, 1); }},
        {"renaming user 1", [&] { return execSql(QStringLiteral("UPDATE USERS SET NBR = '我' WHERE USERID = 1")); }},
        {"his own inheritance",
         [&] {
             // Sets RIGHTNO in user 7's own row to 1, which would make him inherit from user 1. No
             // row of RIGHTSITM is touched on this route, so guarding that table alone would not
             // be enough.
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
             // An update instead of an insert: an existing right of user 7 is turned into right
             // 181 by changing a key column, so the change log carries no new row.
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
        // The code, the text and the stored rows are checked separately. The rows matter on their
        // own, since a route could report a refusal after part of its work was already written.
        EXPECT_EQ(r.code(), ERR_SECURITY_CHECK) << a.what;
        EXPECT_EQ(errorOf(r), SessionPrivileges::RightsRefusal().toStdString()) << a.what;
        EXPECT_EQ(rightsState(), before) << a.what;
    }
    // Nor does the owner's role come back within the session.
    for (const QString &escape :
         {QStringLiteral("SET ROLE ") + owner, QStringLiteral("SET SESSION AUTHORIZATION ") + owner})
        EXPECT_EQ(execSql(escape).code(), ERR_SECURITY_CHECK) << escape.toStdString();
    // RESET ROLE is accepted, because in PostgreSQL it only returns to the role the session
    // started with. The insert after it shows that this role has no more power over the rights
    // than the one before.
    EXPECT_EQ(execSql(QStringLiteral("RESET ROLE")).code(), 0);
    EXPECT_EQ(execSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 181, 4)")).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(rightsState(), before);

    // The session goes on, in a transaction of its own too: the refused
    // statement is undone alone.
    ASSERT_EQ(call(CMD_START_TRANSACTION).code(), 0);
    // PostgreSQL puts a whole transaction into a failed state after an error unless the failing
    // statement is rolled back to a savepoint. The next UPDATE would then fail and the COMMIT
    // would keep nothing, so the name read back afterwards depends on the refused statement being
    // undone by itself.
    EXPECT_EQ(execSql(QStringLiteral("UPDATE USERS SET RIGHTNO = 1 WHERE USERID = 7")).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(execSql(QStringLiteral("UPDATE CARGO SET NAME = '衬衣' WHERE ID = 'A'")).code(), 0);
    ASSERT_EQ(call(CMD_COMMIT).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM cargo WHERE id = 'A'")), QStringLiteral("衬衣"));
    // The logon's own counting stays his to write.
    EXPECT_EQ(writeValue(QStringLiteral("USERS"), QStringLiteral("USERID"), QStringLiteral("LAST_DATE;REGCOUNT"),
                         {Variant(7)}, {Variant(QStringLiteral("2026-01-02")), Variant(3)}, 1)
                  .code(),
              0);
    // Holds only as long as rightsState() leaves out LAST_DATE and REGCOUNT, which were just
    // written. Adding either column to that snapshot would break this line.
    EXPECT_EQ(rightsState(), before);
}

// The sessions stay logged on while the rows behind their rights are taken away and given out
// again. Nothing but those rows changes between a refusal and a success, so an answer remembered
// from the logon would show up as a wrong result.
TEST_F(SessionRightsTest, TheRightsEditorsRightsDecideAndTakeEffectAtTheNextRequest)
{
    auto hr = logon(3);
    auto supervisor = logon(1);
    // ITEM_ID is the value and not part of the key, yet an accepted call adds a row beside the
    // others for user 7 and right 96, as the list at the end shows. Callers pass different items
    // so that the list tells whose write went through. With a null client the write goes through
    // the fixture's own session, user 7.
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
    // User 5 gets his rights through user 3 and user 4 through user 1. User 4 is refused because
    // user 1 may write rights without holding rows for it, and there are then no rows to inherit.
    auto fromOne = logon(4);
    EXPECT_EQ(grantItem(fromHr.get(), 5).code(), 0);
    EXPECT_EQ(grantItem(fromOne.get(), 6).code(), ERR_SECURITY_CHECK);

    // User 1 takes item 4 from user 3, and gives both to the clerk: each
    // session's next request counts the rights as they are now.
    ASSERT_EQ(deleteValue(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID;ITEM_ID"),
                          {Variant(3), Variant(181), Variant(4)}, supervisor.get())
                  .code(),
              0);
    // Item 7 is tried by users 3, 5 and 7 in turn while none of them holds item 4 of right 181.
    // User 5 loses the right together with user 3, although no row of his own was touched.
    MessageReader refused = grantItem(hr.get(), 7);
    EXPECT_EQ(refused.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(errorOf(refused), SessionPrivileges::RightsRefusal().toStdString());
    EXPECT_EQ(grantItem(fromHr.get(), 7).code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(grantItem(nullptr, 7).code(), ERR_SECURITY_CHECK);
    ASSERT_EQ(
        execSql(QStringLiteral("INSERT INTO RIGHTSITM VALUES (7, 181, -1), (7, 181, 4)"), supervisor.get()).code(), 0);
    EXPECT_EQ(grantItem(nullptr, 7).code(), 0);
    // Items -1, 1 and 2 were there before this test wrote anything. Item 4 came from user 3, 5
    // from user 5 and 7 from user 7 after he was given the right; 6 is missing because user 4 was
    // refused. The sort is on the number, so -1 comes first.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(item_id::text, ',' ORDER BY item_id) FROM rightsitm"
                                  " WHERE userid = 7 AND id = 96")),
              QStringLiteral("-1,1,2,4,5,7"));
}

// A session keeps the rights role for the transaction it has open, so the
// engine checks the rights window's rights at each of its statements: taken
// from him meanwhile, they write nothing more there.
TEST_F(SessionRightsTest, RightsTakenWhileATransactionIsOpenWriteNothingMoreInIt)
{
    auto hr = logon(3);
    auto supervisor = logon(1);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, hr.get()).code(), 0);
    // Has to run before the supervisor's DELETE: it touches the three rights tables inside the
    // open transaction while user 3 still holds the right. A plain SELECT takes a lock that does
    // not conflict with a DELETE, so the supervisor's statement does not have to wait for this
    // transaction.
    ASSERT_EQ(execSql(QStringLiteral("SELECT 1 FROM users, rightsitm, user_store LIMIT 1"), hr.get()).code(), 0);
    ASSERT_EQ(
        execSql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 3 AND ID = 181 AND ITEM_ID = 4"), supervisor.get())
            .code(),
        0);
    // Taken after the supervisor's DELETE, so that his own change is part of the starting point
    // and only writes by user 3 can make a difference.
    const std::string before = rightsState().toStdString();
    // The statements cover more than the rights table: who inherits from whom, a user's company,
    // new and deleted users, and stores. The last one would hand user 3 back the very right he has
    // just lost.
    const char *const statements[] = {
        // Taking the rights of the holder of right 4, across companies.
        "UPDATE USERS SET RIGHTNO = 11 WHERE USERID = 3",
        "UPDATE USERS SET CORPNO = 1, RIGHTNO = 11 WHERE USERID = 13",
        "INSERT INTO USERS (USERID, NBR, CORPNO, RIGHTNO) VALUES (20, '新人', 1, 11)",
        "DELETE FROM USERS WHERE USERID = 9",
        "INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (13, 10, 1)",
        "INSERT INTO RIGHTSITM VALUES (3, 181, 4)",
    };
    // All six run in the same open transaction. If a refusal left that transaction in a failed
    // state, the second statement would report the failed state and not the rights refusal, so the
    // equal messages also show that each refusal is undone alone.
    for (const char *statement : statements) {
        MessageReader r = execSql(QString::fromUtf8(statement), hr.get());
        EXPECT_NE(r.code(), 0) << statement;
        EXPECT_EQ(errorOf(r), SessionPrivileges::RightsRefusal().toStdString()) << statement;
    }
    ASSERT_EQ(call(CMD_COMMIT, {}, hr.get()).code(), 0);
    // Compared only after the COMMIT, because other connections cannot see uncommitted rows: a
    // write that got through would stay hidden until then.
    EXPECT_EQ(rightsState().toStdString(), before);
}

TEST_F(SessionRightsTest, PostedDocumentsChangeOnlyThroughThePostingRoutines)
{
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    MessageReader posted = post(QStringLiteral("R1"), 1);
    ASSERT_EQ(posted.code(), 0) << errorOf(posted);
    // Quantity and amount of item A. A receipt of 10 gives an amount of 100, and the later figures
    // in this file keep the same ratio: 3 gives 30, 12 gives 120.
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));

    // One condition serves as the filter for saves and as the WHERE clause of statements, on the
    // header table as well as on the lines, since both carry the same three key columns.
    const QString doc = QStringLiteral("corpno = 1 AND djlx = 96 AND djbh = 'R1'");
    // Reads both tables whole and not just R1, so an added line or a new document such as R9 shows
    // up too. The casts to float8 drop trailing zeros, so the text does not depend on the scale of
    // the columns. The headers are joined without an ORDER BY, which is only dependable while
    // there is a single header.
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
             // The three key values are matched to the three key columns by position. The write
             // would set the posted header's total to 1 without naming STATE, so guarding that
             // column alone would not stop it.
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
        // The message names the document that the statement touches, which is R1 except where R9
        // is entered. That case is recognised by its label, so changing the label in the list
        // above means changing it here as well.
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
    // The same edit as the first attempt, now accepted. The only difference is that the receipt
    // has been taken back in between, so it is the posted state that decides and not the table or
    // the user.
    MessageReader edited = save(QStringLiteral("BSCITEMS"), doc, [](ClientDataSet &l) { setQuantity(l, 12); });
    ASSERT_EQ(edited.code(), 0) << errorOf(edited);
    ASSERT_EQ(saveTotal(doc, 12).code(), 0);
    ASSERT_EQ(post(QStringLiteral("R1"), 1).code(), 0);
    // Taking the receipt back removed its 10 and posting it again added 12: 10 - 10 + 12 = 12. A
    // posting that was not reversed first would leave 22.
    EXPECT_EQ(stockOfA(), QStringLiteral("12|120"));
}

// The preparation gives the cases something real to lose: a posted receipt, a stored plug-in,
// files in both folders and some rights for user 9. The table of cases then runs against one
// snapshot of all that, with user 8 as a colleague without rights and user 9 as a user of another
// company.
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
    // One file in each folder, so that the renames in both directions have an existing source and
    // cannot fail merely for want of a file. The file object is destroyed at the end of each
    // round, which closes it and writes its six bytes out.
    for (const QString &file : {backups + QStringLiteral("/A.DAT"), m_context.tempFolder + QStringLiteral("/T.DAT")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("backup"), 6);
    }
    ASSERT_TRUE(QDir(backups).mkpath(QStringLiteral("TEMP_0")));
    // Lists names only, not contents. Folders are listed among the backups, where cases create and
    // delete them, but not in the temporary folder.
    const auto files = [&] {
        return QDir(backups).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).join(u',') + u'|'
            + QDir(m_context.tempFolder).entryList(QDir::Files).join(u',');
    };
    // User 9 of company 2 may enter opening stock, count stock and clear data.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 262, -1), (9, 262, 9), (9, 123, -1), (9, 2, -1)");
    // Joins rights, documents, stock, journal, login roles, files and plug-ins into one text, so
    // each case is checked against damage in places it was not aimed at. The scripts are binary,
    // and encode() turns them into text that can be joined.
    const auto state = [&] {
        return rightsState() + QStringLiteral(" | ")
            + text(QStringLiteral("SELECT string_agg(djbh || ',' || state || ',' || shheren, ' ') FROM bscargo"))
            + QStringLiteral(" | ") + stockOfA() + QStringLiteral(" | ") + journal() + QStringLiteral(" | ")
            + rolesState() + QStringLiteral(" | ") + files() + QStringLiteral(" | ")
            + text(QStringLiteral("SELECT string_agg(id || ',' || type || ',' || userid || ','"
                                  " || encode(script, 'escape'), ' ' ORDER BY id) FROM wg_manager"));
    };
    // Paths are written in the order given, so for a rename the source comes first and the target
    // second. The block of bytes follows only for an upload; for other commands the argument is
    // ignored. The sender is user 8 in each case.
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
    // Users 8 and 9 both send choice 0 and get different refusals. User 8 has no right to clear
    // data; user 9 has it, but belongs to a branch and may clear only his own company.
    const auto clearData = [&](uint8_t choice, WireTestClient *c) {
        return call(
            CMD_CLEAR_DATA, [&](MessageWriter &w) { w.addByte(choice); }, c);
    };
    // Only the beginning of a message: what follows the colon is left out of the comparison. The
    // loop below recognises these cases by comparing with this very text, so a case with a fixed
    // message must not be given the same string.
    const std::string engineRefusal = "对不起，您没有这个操作的权限：";
    const std::string maintenanceRefusal = "对不起，您没有数据库维护的权限";
    const std::string settingsRefusal =
        "对不起，客户端的语句不能修改数据库的登录角色、口令或数据库服务器的设置：它们对所有用户都有效";
    // Sends a statement as a request for rows instead of a command to execute. The same SQL can
    // arrive either way, so some cases below are sent through both.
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
    // The functions stored here capture local variables by reference, the sessions among them, so
    // the list must not be run after any of those has gone out of scope.
    const std::vector<Case> cases = {
        {"a temporary table standing in for the rights",
         [&] {
             // PostgreSQL looks in the session's temporary schema before the others when a table
             // is named without its schema. A temporary RIGHTSITM would therefore stand in front
             // of the real one for any lookup that uses the bare name.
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
             // 64 << 20 is 67,108,864 bytes, so this is one byte over the limit named in the
             // message. The target is the temporary folder, which keeps the backup rights out of
             // the matter and leaves the size as the reason.
             return fileRequest(CMD_UPLOAD_FILE, {QStringLiteral("{TEMP}/BIG.DAT")}, QByteArray((64 << 20) + 1, 'x'));
         },
         "对不起，您要上传的文件{TEMP}/BIG.DAT太大，服务器只接受64MB以内的文件"},
        {"taking back another company's receipt", [&] { return takeBack(elsewhere.get()); },
         "这张单据是[一公司]开的，您不是用这个公司身份登录。所以不能反审核！"},
        {"taking back without the right", [&] { return takeBack(clerk.get()); }, "对不起，您没有反审核单据的权限"},
        {"calling the posting routine",
         [&] { return execSql(QStringLiteral("SELECT user_execdj(1, 'R1', 96, -1, 1)"), clerk.get()); }, engineRefusal},
        {"taking back through the sessions' posting routine",
         [&] { return execSql(QStringLiteral("SELECT qov_post_document(1, 'R1', 96, -1)"), clerk.get()); },
         "对不起，您没有反审核单据的权限"},
        {"taking back another company's receipt through it",
         [&] { return execSql(QStringLiteral("SELECT qov_post_document(1, 'R1', 96, -1)"), elsewhere.get()); },
         "这张单据是[一公司]开的，您不是用这个公司身份登录。所以不能反审核！"},
        {"calling the receipt's posting rule",
         [&] { return execSql(QStringLiteral("SELECT user_execdj_96(1, 'R1', 96, -1, 1)"), clerk.get()); },
         engineRefusal},
        {"ending the other sessions' connections",
         [&] {
             // The condition leaves out the connection that runs the statement. Otherwise a
             // success would end the session's own connection as well, and the failed reply could
             // pass for a refusal.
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
             // A role default does not affect the session that sets it; PostgreSQL applies it to
             // connections made afterwards. That is why the snapshot includes the state of the
             // roles, and why a new session is opened at the end of this test.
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
             // The command stands behind a line comment, an empty statement and a nested block
             // comment, with a tab and mixed case in its own words. PostgreSQL nests block
             // comments: a reader that stopped at the first closing mark would take "one" for the
             // start of the statement and miss the ALTER ROLE.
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
             // The ALTER ROLE is only put together while the block runs, so it cannot be found by
             // reading the statement's first words. The expected message accordingly refuses the
             // DO block as such, whatever it contains.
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
             // The pg_stat_activity view gets its statement texts from the engine's functions, and
             // these can be called directly. Closing the view alone would leave this route open.
             return execSql(QStringLiteral("SELECT pg_stat_get_backend_activity(s) FROM pg_stat_get_backend_idset() s"),
                            clerk.get());
         },
         engineRefusal},
        {"deleting a plug-in",
         [&] {
             return deleteValue(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), {Variant(3001)}, elsewhere.get());
         },
         "对不起，您没有删除外挂的权限"},
        {"clearing the data", [&] { return clearData(0, clerk.get()); }, "对不起，您没有清除数据的权限"},
        {"a branch clearing every company's documents", [&] { return clearData(0, elsewhere.get()); },
         "对不起，分公司只能清除当前登录公司的数据"},
        {"a branch clearing every company's master data", [&] { return clearData(1, elsewhere.get()); },
         "对不起，分公司只能清除当前登录公司的数据"},
        {"changing the database's structure",
         [&] {
             return call(
                 CMD_APPLY_CATALOGUE, [](MessageWriter &w) { w.addInt32(0); }, clerk.get());
         },
         "对不起，只有系统管理员才能修改数据库的结构"},
        {"another company's document number",
         [&] {
             return call(
                 CMD_GET_DJBH,
                 [](MessageWriter &w) {
                     // The last two values are the company and the document type that R1 carries.
                     // User 9 is logged on for company 2, so asking for a number of company 1 is
                     // what gets refused.
                     for (int32_t item : {2026, 12, 1, 96})
                         w.addInt32(item);
                 },
                 elsewhere.get());
         },
         "对不起，您不是用这个公司身份登录，不能取得它的单据编号"},
    };
    // Must stay below all of the preparation: anything set up after this line would be reported as
    // damage done by the first case.
    const QString before = state();
    for (const Case &c : cases) {
        MessageReader r = c.send();
        EXPECT_NE(r.code(), 0) << c.what;
        const std::string error = errorOf(r);
        // Refusals by the engine are compared only up to the colon, the server's own messages in
        // full. The whole error is printed with a failed comparison, because the part after the
        // colon is often what explains it.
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
    // The right that let user 9 bring this plug-in in does not let him delete it again, not even
    // his own import. The row has to survive this line, since user 1 deletes it in the next one.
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
    // The privilege is in force only while the one statement below runs. It is withdrawn before
    // the result is asserted, since a failed ASSERT leaves the test at once and would otherwise
    // leave the grant in the database.
    db().ExecuteSql(QStringLiteral("GRANT TEMPORARY ON DATABASE qov_jxc TO ") + ordinary);
    // The table claims 302 times 22 rights for user 8. It exists only in the database session that
    // created it, so the requests that follow have to come from the same client to be a real trial
    // of it.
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

// Saved and posted in one request, as the till sends a sale: posted by the
// session's user under his rights; refused, the document stays saved.
TEST_F(SessionRightsTest, ASaveWithItsPostingInOneRequestPostsAsTheSessionsUserUnderHisRights)
{
    letUserPost();
    auto clerk = logon(8);
    auto elsewhere = logon(9);
    // The posting keeps the server's clock whatever the session set.
    ASSERT_EQ(execSql(QStringLiteral("SET TimeZone = 'Pacific/Kiritimati'")).code(), 0);
    // The session, its company and the expected outcome belong together in a row. A null refusal
    // means the posting must succeed; otherwise the document is saved and only the posting is
    // turned down.
    struct Case {
        const char *number;
        WireTestClient *client;
        int corp;
        const char *refusal; // nullptr: posted
    } cases[] = {
        {"R1", m_client.get(), 1, nullptr},
        {"R2", clerk.get(), 1, "对不起，您没有审核单据的权限"},
        {"R3", elsewhere.get(), 2, nullptr},
    };
    for (const Case &c : cases) {
        // The store is worked out from the company: 1 gives store 10 and 2 gives store 20, the
        // same pairs that the stock tests use.
        MessageReader r = saveReceipt(QString::fromLatin1(c.number), 10, c.client, c.corp, c.corp * 10, true);
        ASSERT_EQ(r.code(), 0) << c.number << ": " << errorText(r).toStdString();
        // The reply must be read in this order. Code 0 says only that the document was saved; the
        // byte after it tells whether it was posted, and just when it is 0 do an error code and a
        // message follow.
        EXPECT_EQ(r.readByte(), c.refusal ? 0 : 1) << c.number;
        if (c.refusal) {
            EXPECT_EQ(r.readInt16(), ERR_SECURITY_CHECK) << c.number;
            EXPECT_EQ(r.readShortText(), QString::fromUtf8(c.refusal)) << c.number;
        }
    }
    // R2 has no poster, and joining text with NULL gives NULL, which string_agg leaves out.
    // Without the COALESCE the unposted receipt would vanish from the list instead of showing as
    // "R2,0,-".
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(djbh || ',' || state || ',' || COALESCE(shheren::text, '-'), ' '"
                                  " ORDER BY djbh) FROM bscargo")),
              QStringLiteral("R1,1,7 R2,0,- R3,1,9"));
    // Only R1 counts here, since R3 was booked into company 2's store. The journal covers both
    // companies and has two rows with 20 in all, 10 each from R1 and R3; the unposted R2 left
    // none.
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));
    EXPECT_EQ(journal(), QStringLiteral("2,20"));
    // The first session runs on a time zone 14 hours ahead of UTC. Had its posting taken the time
    // from there, the journal would be hours away from the server's clock, far beyond the 3600
    // seconds allowed.
    EXPECT_EQ(text(QStringLiteral("SELECT bool_and(abs(extract(epoch FROM cz_date - LOCALTIMESTAMP)) < 3600)"
                                  " FROM stock_journal")),
              QStringLiteral("t"));
}

TEST_F(SessionRightsTest, ARightsTableLockedInATransactionHoldsUpOtherLogonsOnlyForAWhile)
{
    // No client may lock a whole table; the owner's work, a restore
    // say, does.
    std::unique_ptr<DbConnection> owner = newConnection();
    owner->Open();
    owner->StartDbTransaction();
    // This lock mode conflicts even with plain reads, so a logon that reads the rights has to
    // wait. It lasts until the transaction ends, which is why the connection stays open without a
    // commit while the logon is tried.
    owner->ExecuteSql(QStringLiteral("LOCK TABLE RIGHTSITM IN ACCESS EXCLUSIVE MODE"));
    WireTestClient waiting(m_listener->port());
    // The reply is received while the lock is still held, as the commit comes further down. The
    // refusal therefore comes from giving up the wait and not from the lock being released.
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
        // The request is built by hand because post() returns the reply and would not come back
        // before it arrived. The reply can only arrive after the COMMIT that this same thread
        // sends below, so using post() here would leave the test stuck.
        MessageWriter w;
        w.reset();
        w.addInt32(1);
        w.addInt32(96);
        w.addShortText(QStringLiteral("R1"));
        w.addInt32(1);
        w.addInt32(1);
        auditor->send(CMD_DJEXEC, w);
    }
    // Gives the audit time to reach the locked document before the save is committed. A shorter
    // pause would not make the test fail, but the audit might then arrive after the commit and
    // never have to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(call(CMD_COMMIT).code(), 0);
    MessageReader audited = auditor->reply();
    ASSERT_EQ(audited.code(), 0) << errorOf(audited);
    // The receipt was entered with 10 and changed to 3 in the transaction. An audit that did not
    // wait would have booked the old lines and left 10|100.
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
    // 3 from R1 plus the original 10 from R2. Had the refused change to 5 reached the stock, the
    // sum would be 8.
    EXPECT_EQ(stockOfA(), QStringLiteral("13|130"));
}

TEST_F(SessionRightsTest, StockChangesForWhoHoldsTheOpeningStockOrTheMaintenanceRight)
{
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 262, -1), (9, 262, 9), (9, 123, -1), (8, 284, -1)");
    auto elsewhere = logon(9);
    // Quantity 5 and amount 50 for item A in store 20 of company 2, user 9's own company. The same
    // routine refuses him for company 1 in an earlier test.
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
    // The store routine is called for store 10 of company 1, so it cannot be what puts company 2's
    // falsified quantity right. User 8 holds only the row for right 284 among those added above,
    // and it carries him across companies here.
    for (const char *routine : {"SELECT USER_RECALC_CB()", "SELECT USER_RECALC_YSK()", "SELECT USER_RECALC_YFK()",
                                "SELECT User_ReCalcStoreCb(1, 10)", "SELECT USER_REPAIR_STOCK_ORPHANS()"}) {
        MessageReader r = execSql(QString::fromLatin1(routine), maintenance.get());
        EXPECT_EQ(r.code(), 0) << routine << ": " << errorOf(r);
    }
    EXPECT_EQ(text(place), QStringLiteral("5|50"));
    EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM currents WHERE id = 'GONE'")), QStringLiteral("0"));
}

// User 1's open transaction, which no other user's wait ends, holds up the
// others' postings only as long as it stays open: past its idle time.
TEST_F(SessionRightsTest, AnOpenTransactionHoldsUpTheOthersPostingsOnlyForAWhile)
{
    using Clock = std::chrono::steady_clock;
    // The posting gives up after five seconds, which lies between these two limits. It is past the
    // 1 second after which a transaction may be ended for others, and short of the 8 seconds of
    // idling that end this one, so each rule can be told from the other.
    m_context.transactionIdleSeconds = 8;
    m_context.heldForOthersSeconds = 1;
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    auto locker = logon(8);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, locker.get()).code(), 0);
    MessageReader locked = execSql(QStringLiteral("LOCK TABLE CURRENTS IN ACCESS EXCLUSIVE MODE"), locker.get());
    EXPECT_EQ(locked.code(), ERR_SECURITY_CHECK);
    EXPECT_EQ(errorOf(locked), "对不起，客户端不能锁定整张表：其他用户的记账和查询都会等它");
    ASSERT_EQ(call(CMD_ROLLBACK, {}, locker.get()).code(), 0);
    // The supplier's balance, which the receipt's posting moves.
    auto clerk = logon(1);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    // FOR UPDATE keeps the rows locked until the transaction ends, not just for the statement. The
    // posting has to change one of them and so must wait for user 1.
    ASSERT_EQ(execSql(QStringLiteral("SELECT 1 FROM KESH WHERE CORPNO = 1 FOR UPDATE"), clerk.get()).code(), 0);
    const Clock::time_point idleSince = Clock::now();

    const Clock::time_point asked = Clock::now();
    MessageReader waited = post(QStringLiteral("R1"), 1);
    // Less than the idle limit, so the answer came because the posting stopped waiting and not
    // because the server had already ended the transaction in its way.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8));
    EXPECT_NE(waited.code(), 0);
    EXPECT_EQ(errorOf(waited), "对不起，单据“R1”要用的数据正被其他用户的事务占用，5秒内没有等到，没有记账，请稍后再试");
    EXPECT_EQ(stockOfA(), QStringLiteral("none"));

    // Keep-alives are no requests: the idle transaction is rolled back.
    while (Clock::now() - idleSince < std::chrono::seconds(10)) {
        // Runs until ten seconds after the last request, two past the limit. Each heartbeat is
        // answered with four bytes that must be read here, or they would be taken for the
        // beginning of the reply to the COMMIT below.
        clerk->sendBytes(HeartbeatFrame());
        int32_t answer = 0;
        ASSERT_TRUE(clerk->readBytes(reinterpret_cast<char *>(&answer), 4, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    MessageReader posted = post(QStringLiteral("R1"), 1);
    EXPECT_EQ(posted.code(), 0) << errorOf(posted);
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));
    // The client still believes its transaction is open, so this COMMIT must fail: a plain success
    // would tell it that its changes were kept. It is told once, and the session can be used again
    // straight away.
    MessageReader told = call(CMD_COMMIT, {}, clerk.get());
    EXPECT_NE(told.code(), 0);
    EXPECT_EQ(errorOf(told), "对不起，您的事务空闲超过8秒，已经被服务器撤消，事务中的修改都没有保存");
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0);
}

TEST_F(SessionRightsTest, TheStartTakesBackWhatWasSetOnTheLoginRoles)
{
    // Set outside the server, or by one that let it through.
    auto direct = DbConnection::CreateDbConnection(DbTypePrivate(), settings(), DbLogin::Ordinary);
    // PostgreSQL keeps a role's defaults for all databases apart from those for one database. One
    // of each kind is set, because clearing the first does not clear the second.
    direct->Open();
    direct->ExecuteSql(QStringLiteral("ALTER ROLE CURRENT_USER SET default_transaction_read_only = on"));
    direct->ExecuteSql(
        QStringLiteral("ALTER ROLE CURRENT_USER IN DATABASE qov_jxc SET TimeZone = 'Pacific/Kiritimati'"));
    direct.reset();
    // Makes sure that both defaults are really in place. Without this the zero expected below
    // could be met without anything having been taken back.
    ASSERT_EQ(rolesState().section(u' ', 0, 0), QStringLiteral("2"));

    const DbServerSettings cluster = PrivateCluster::instance().sessionSettings();
    auto admin = PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    ProvideSessionRoles(*admin, cluster.privateUser, cluster.privatePassword);
    EXPECT_EQ(rolesState().section(u' ', 0, 0), QStringLiteral("0"));
    EXPECT_EQ(SessionPowersLeft(*admin, cluster.privateUser), QStringList());
    auto later = logon(9);
    // Role defaults are read when a connection is made, so it takes a new session and a write to
    // show the effect. With the read-only default still set, this UPDATE would be refused.
    EXPECT_EQ(execSql(QStringLiteral("UPDATE KESH SET COMPANY = '供应商' WHERE CUSTNO = 5"), later.get()).code(), 0);
}

} // namespace quendix::test
