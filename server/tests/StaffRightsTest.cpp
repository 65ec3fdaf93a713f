// The staff window's writes (users, their rights and stores, passwords)
// each take the item the window checks, within the session's company.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quendix::test {

// Each write of the staff window takes its own item, as the window asks it
// before the write: a clerk holding another item of the window is refused
// by the database whatever he sends. Clerk 13 holds the window (item -1)
// and the items of the case, and is of the case's company.
TEST_F(SessionRightsTest, EachStaffWriteTakesTheItemTheStaffWindowChecks)
{
    // The person the cases edit and delete: user 14, with a store and a right.
    const auto reset = [this] {
        // Puts back what a case may have changed, so the cases do not depend on their order. User
        // 14 gets one store (20) and one right (96, -1) so that a deletion has rows to take:
        // without them "nothing done" would hold even if the delete went through. The rows that
        // cases grant differ from these, such as store 21 or right (14, 96, 1). Clerk 13 loses the
        // items and stores of the last case and keeps item -1. User 1 gets his name back because
        // one case does change it.
        sql("DELETE FROM users WHERE userid IN (14, 30);"
            "INSERT INTO users (userid, nbr, corpno, rightno) VALUES (14, '二公司主管', 2, -1);"
            "UPDATE users SET nbr = '系统管理员' WHERE userid = 1;"
            "DELETE FROM rightsitm WHERE userid IN (13, 14); DELETE FROM user_store WHERE user_id IN (13, 14);"
            "INSERT INTO user_store (user_id, storeno, corpno) VALUES (14, 20, 2);"
            "INSERT INTO rightsitm (userid, id, item_id) VALUES (14, 96, -1), (13, 181, -1)");
    };
    // Sends the statements on the one session as a single transaction and returns the reply that
    // decides the outcome. The grouping matters: deleting the stores of 14 with item 2 is refused
    // when he stays, yet the same statement is accepted when his own deletion follows in the same
    // transaction.
    const auto inOneTransaction = [this](WireTestClient *c, const QStringList &statements) {
        MessageReader begun = call(CMD_START_TRANSACTION, {}, c);
        // EXPECT rather than ASSERT, because ASSERT returns from a void function and this lambda
        // returns a reply.
        EXPECT_EQ(begun.code(), 0);
        for (const QString &statement : statements) {
            MessageReader r = execSql(statement, c);
            // The first refused statement ends the run. Its own reply is returned, not that of the
            // rollback, so the caller can compare the refusal text; the rollback takes back what
            // earlier statements did, which the unchanged-state check relies on.
            if (r.code() != 0) {
                call(CMD_ROLLBACK, {}, c);
                return r;
            }
        }
        // The reply of the commit is the result when each statement was accepted, so a refusal
        // that comes as late as the commit is still seen by the caller.
        return call(CMD_COMMIT, {}, c);
    };
    // The staff window's deletion: his stores, his rights, then him.
    const QStringList deletion = {QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID = 14"),
                                  QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 14"),
                                  QStringLiteral("DELETE FROM USERS WHERE USERID = 14")};
    // The general refusal, for a clerk who lacks the item a write takes. It comes from the
    // server's own function, so these cases follow its wording; the company, administrator and
    // password column rules are spelled out in their cases.
    const std::string refusal = SessionPrivileges::RightsRefusal().toStdString();
    const struct {
        const char *what;
        std::vector<int> items;
        QStringList statements;
        std::string refusal; // empty: done; "-": nothing done
        // Left out of most cases, which then run as a clerk of branch 2. The two head office cases
        // end with an explicit 0.
        int company = 2; // the clerk's, which he logs on with
    } cases[] = {
        {"a person added by the holder of 增加人员",
         {1},
         {QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, SEXS) VALUES (30, '新人', 2, '男')")},
         {}},
        {"a person added by the holder of 编辑人员",
         {3},
         {QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, SEXS) VALUES (30, '新人', 2, '男')")},
         refusal},
        {"a person added with the rights of another",
         {1},
         {QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, RIGHTNO) VALUES (30, '新人', 2, 3)")},
         refusal},
        {"a person edited by the holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET NBR = '老人', ISFIRED = '是' WHERE USERID = 14")},
         {}},
        {"a person added to another company by a branch's holder of 增加人员",
         {1},
         {QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, SEXS) VALUES (30, '新人', 0, '男')")},
         "对不起，您是用分公司身份登录的，只能增加本公司的人员，也不能修改人员的所属公司"},
        {"a person moved to the head office by a branch's holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET CORPNO = 0 WHERE USERID = 14")},
         "对不起，您是用分公司身份登录的，只能增加本公司的人员，也不能修改人员的所属公司"},
        {"a password hash planted by the holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET PASSWD = 'x' WHERE USERID = 1")},
         refusal},
        {"a person added with a password hash",
         {1},
         {QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, PASSWD) VALUES (30, '新人', 2, 'x')")},
         "对不起，操作员的“PASSWD”由系统计算，不能直接写入"},
        {"a person edited by the holder of 增加人员",
         {1},
         {QStringLiteral("UPDATE USERS SET NBR = '老人' WHERE USERID = 14")},
         refusal},
        {"a person given another's rights by the holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET RIGHTNO = 3 WHERE USERID = 14")},
         refusal},
        {"a person given another's rights by the holder of 设置权限",
         {4},
         {QStringLiteral("UPDATE USERS SET RIGHTNO = 3 WHERE USERID = 14")},
         {}},
        {"a person deleted with his stores and rights by the holder of 删除人员", {2}, deletion, {}},
        {"a person deleted by the holder of 设置权限 and 设置可使用库房", {4, 5}, deletion, refusal},
        {"a person deleted alone: his stores and rights go with him",
         {2},
         {QStringLiteral("DELETE FROM USERS WHERE USERID = 14")},
         {}},
        // Rows he may not see stay without a word.
        {"a person's rights deleted, him kept, by the holder of 删除人员",
         {2},
         {QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 14")},
         "-"},
        {"a person's stores deleted, him kept, by the holder of 删除人员",
         {2},
         {QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID = 14")},
         refusal},
        {"a store granted by the holder of 设置可使用库房",
         {5},
         {QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (13, 20, 2)")},
         {}},
        {"a store granted by the holder of 设置权限",
         {4},
         {QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (13, 20, 2)")},
         refusal},
        {"a right given by the holder of 设置权限",
         {4},
         {QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (14, 96, 1)")},
         {}},
        {"a right given by the holder of every other item",
         {1, 2, 3, 5},
         {QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (14, 96, 1)")},
         refusal},
        {"user 1 deleted",
         {1, 2, 3, 4, 5},
         {QStringLiteral("DELETE FROM USERS WHERE USERID = 1")},
         "系统管理员不能删除"},
        {"user 1 renumbered",
         {1, 2, 3, 4, 5},
         {QStringLiteral("UPDATE USERS SET USERID = 31 WHERE USERID = 1")},
         "对不起，系统管理员不能改号，也不能设为离职"},
        {"user 1 marked as left",
         {1, 2, 3, 4, 5},
         {QStringLiteral("UPDATE USERS SET ISFIRED = '是' WHERE USERID = 1")},
         "对不起，系统管理员不能改号，也不能设为离职"},
        {"user 1's name edited by the head office's holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET NBR = '管理员' WHERE USERID = 1")},
         {},
         0},
        // A branch writes its own staff only (user 7 is of company 1, user 1
        // of the head office); the head office writes every company's.
        {"user 1's name edited by a branch's holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET NBR = '管理员' WHERE USERID = 1")},
         "对不起，您是用分公司身份登录的，只能修改和删除本公司的人员"},
        {"another company's person edited by a branch's holder of 编辑人员",
         {3},
         {QStringLiteral("UPDATE USERS SET NBR = '老人', ISFIRED = '是' WHERE USERID = 7")},
         "对不起，您是用分公司身份登录的，只能修改和删除本公司的人员"},
        {"another company's person deleted by a branch's holder of 删除人员",
         {2},
         {QStringLiteral("DELETE FROM USERS WHERE USERID = 7")},
         "对不起，您是用分公司身份登录的，只能修改和删除本公司的人员"},
        {"another company's person's stores taken by a branch's holder of 设置可使用库房",
         {5},
         {QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID = 7")},
         "对不起，您是用分公司身份登录的，只能设置本公司人员可使用的库房"},
        {"a store granted to another company's person by a branch's holder of 设置可使用库房",
         {5},
         {QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (8, 10, 1)")},
         "对不起，您是用分公司身份登录的，只能设置本公司人员可使用的库房"},
        {"his company's person's store handed to another company's by a branch's holder of 设置可使用库房",
         {5},
         {QStringLiteral("UPDATE USER_STORE SET USER_ID = 8 WHERE USER_ID = 14")},
         "对不起，您是用分公司身份登录的，只能设置本公司人员可使用的库房"},
        {"a right given to another company's person by a branch's holder of 设置权限",
         {4},
         {QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7, 96, 4)")},
         "对不起，您是用分公司身份登录的，只能设置本公司人员的权限"},
        {"another company's person's rights taken by a branch's holder of 设置权限",
         {4},
         {QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 7")},
         "对不起，您是用分公司身份登录的，只能设置本公司人员的权限"},
        {"a branch's person edited, given a store and a right, and deleted by the head office's holder of every item",
         {1, 2, 3, 4, 5},
         QStringList{QStringLiteral("UPDATE USERS SET NBR = '老人' WHERE USERID = 14"),
                     QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (14, 21, 2)"),
                     QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (14, 96, 1)")}
             + deletion,
         {},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The order of the steps counts: the reset clears the clerk's items, then his company and
        // the items of the case are written, then the state is noted, and the logon comes last so
        // that the session starts with that company and those items.
        reset();
        db().ExecuteSql(QStringLiteral("UPDATE users SET corpno = %1 WHERE userid = 13").arg(c.company));
        // These come on top of item -1 from the reset: with {1, 2, 3, 5} the clerk holds -1, 1, 2,
        // 3 and 5, which is all of the items used here but 4.
        for (int item : c.items)
            db().ExecuteSql(
                QStringLiteral("INSERT INTO rightsitm (userid, id, item_id) VALUES (13, 181, %1)").arg(item));
        // Taken after the setup, so that a later difference can come from the session and not from
        // the rows just written for the clerk.
        const QString before = rightsState();
        auto clerk = logon(13);
        // A single statement goes out without an explicit transaction and must stand on its own;
        // several go through inOneTransaction and stand or fall together.
        MessageReader r = c.statements.size() == 1 ? execSql(c.statements.at(0), clerk.get())
                                                   : inOneTransaction(clerk.get(), c.statements);
        if (c.refusal.empty() || c.refusal == "-") {
            EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
            // One comparison serves both kinds of accepted case. With an empty refusal the right
            // side is false, so the state must have changed; with "-" it is true, so the state
            // must be the same although the reply reports no error.
            EXPECT_EQ(rightsState() == before, !c.refusal.empty());
        } else {
            EXPECT_NE(r.code(), 0);
            // The exact text also fixes which rule answers when several apply. A branch clerk who
            // deletes user 1 of the head office gets the administrator's refusal and not the one
            // about other companies' staff.
            EXPECT_EQ(errorText(r).toStdString(), c.refusal);
            EXPECT_EQ(rightsState(), before);
        }
        // Chosen by the wording of the label: an accepted case whose label contains "deleted" must
        // leave user 14 no rights and no stores. A new deletion case needs that word to get this
        // check. The "-" case has the word too but is left out, since its refusal is not empty.
        // The sum is 0 just when both counts are.
        if (std::string(c.what).find("deleted") != std::string::npos && c.refusal.empty())
            EXPECT_EQ(text(QStringLiteral("SELECT (SELECT count(*) FROM rightsitm WHERE userid = 14)"
                                          " + (SELECT count(*) FROM user_store WHERE user_id = 14)")),
                      QStringLiteral("0"));
    }
}

// The staff window deletes neither the user logged on nor a person a
// document names as its maker, auditor or business person, of any
// company; no statement of a session does. The server's own connections
// still delete such a person.
TEST_F(SessionRightsTest, NoSessionDeletesItsOwnUserOrAPersonTheDocumentsName)
{
    // Clerk 13 holds the window and item 2, which deletes staff, so his refusals below come from
    // who the person is and not from a right he lacks. The reset of this test leaves these rows
    // alone, so they are written once.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (13, 181, -1), (13, 181, 2)");
    // The columns that block a deletion, by document table; the loop further down makes one case
    // of each pair, 35 in all. cyqt_order has no zdr here because being named there does not
    // block, which a case of its own checks.
    const std::vector<std::pair<const char *, std::vector<const char *>>> documents = {
        {"bscargo", {"zdr", "p_s", "shheren"}},    {"fhd_order", {"zdr", "shheren", "p_s"}},
        {"lsd_order", {"zdr", "shheren", "p_s"}},  {"orders", {"zdr", "shheren", "p_s"}},
        {"sfk_order", {"zdr", "shheren", "p_s"}},  {"sqdh_order", {"zdr", "shheren", "p_s"}},
        {"ykd_order", {"zdr", "shheren", "p_s"}},  {"pdd_order", {"zdr", "shheren", "p_s"}},
        {"skfp_order", {"zdr", "shheren", "p_s"}}, {"tjd_order", {"zdr", "shheren", "p_s"}},
        {"pllr_order", {"zdr", "shheren", "p_s"}}, {"cyqt_order", {"p_s", "shheren"}},
    };
    // Person 30 of company 2, named where the case says.
    const auto reset = [&](const QString &named) {
        // Clears the document of the previous case from each table, whichever it used. A leftover
        // would still name person 30 and turn the cases that expect a deletion into refusals.
        for (const auto &d : documents)
            db().ExecuteSql(QStringLiteral("DELETE FROM %1 WHERE djbh = 'P'").arg(QLatin1String(d.first)));
        sql("DELETE FROM users WHERE userid = 30; DELETE FROM rightsitm WHERE userid = 30;"
            "INSERT INTO users (userid, nbr, corpno, rightno) VALUES (30, '二公司职员', 2, -1);"
            "INSERT INTO rightsitm (userid, id, item_id) VALUES (30, 96, -1)");
        if (!named.isEmpty())
            db().ExecuteSql(named);
    };
    // The first arg call fills %1 and %2 together and the second fills %3. namedIn("orders",
    // "p_s") gives INSERT INTO orders (corpno, djlx, djbh, p_s) VALUES (2, 1, 'P', 30). The number
    // 'P' is the one the reset deletes by, so the two must agree.
    const auto namedIn = [](const char *table, const char *column, int company = 2) {
        return QStringLiteral("INSERT INTO %1 (corpno, djlx, djbh, %2) VALUES (%3, 1, 'P', 30)")
            .arg(QLatin1String(table), QLatin1String(column))
            .arg(company);
    };
    // Returns a sender to be run later, once the case has its session. It keeps the bare pointer
    // to the text, so it must be given a string literal or something else that outlives the cases.
    const auto statement = [this](const char *sqlText) {
        return [this, sqlText](WireTestClient *c) { return execSql(QString::fromUtf8(sqlText), c); };
    };
    // The same deletion by table, key column and value instead of SQL text, to show that both ways
    // into the database meet the same rules.
    const auto deleted = [this](int user) {
        return [this, user](WireTestClient *c) {
            return deleteValue(QStringLiteral("USERS"), QStringLiteral("USERID"), {Variant(user)}, c);
        };
    };
    const std::string named = "人员已经引用";
    const std::string himself = "当前操作人员不能删除";
    struct Case {
        std::string what;
        QString named; // the statement naming person 30
        int32_t deleter;
        std::function<MessageReader(WireTestClient *)> send;
        std::string refusal; // empty: deleted
    };
    // Where a statement covers two people, one who may not be deleted is enough to refuse it
    // whole: with IN (14, 30) and 30 named by a document, 14 stays as well.
    std::vector<Case> cases = {
        {"his own user", {}, 13, statement("DELETE FROM USERS WHERE USERID = 13"), himself},
        {"his own user through DELETEVALUE", {}, 13, deleted(13), himself},
        {"his own user with another", {}, 13, statement("DELETE FROM USERS WHERE USERID IN (13, 30)"), himself},
        {"a person another company's document names", namedIn("bscargo", "zdr", 1), 13, deleted(30), named},
        {"a named person among others", namedIn("orders", "p_s"), 13,
         statement("DELETE FROM USERS WHERE USERID IN (14, 30)"), named},
        {"a named person by user 1", namedIn("lsd_order", "shheren"), 1, deleted(30), named},
        {"user 1 by himself", {}, 1, deleted(1), "系统管理员不能删除"},
        {"a person no document names", {}, 13, deleted(30), {}},
        // The window does not look at who made the other documents.
        {"a person who made another document", namedIn("cyqt_order", "zdr"), 13, deleted(30), {}},
    };
    // Each case differs from the others just in the table and column that name person 30, so a
    // failure points to the one pair the server does not look at.
    for (const auto &d : documents) {
        for (const char *column : d.second)
            cases.push_back({std::string(d.first) + "." + column, namedIn(d.first, column), 13,
                             statement("DELETE FROM USERS WHERE USERID = 30"), named});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.named);
        const QString before = rightsState();
        auto session = logon(c.deleter);
        MessageReader r = c.send(session.get());
        if (c.refusal.empty()) {
            EXPECT_EQ(r.code(), 0) << errorOf(r);
            EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM users WHERE userid = 30")), QStringLiteral("0"));
            // The reset gave person 30 a right and the session deleted his user row alone, so a
            // count of 0 shows that his rights went with him.
            EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM rightsitm WHERE userid = 30")), QStringLiteral("0"));
        } else {
            // User 1 deleting himself falls under two rules, and the text expected is the
            // administrator's, not the one for the current user.
            EXPECT_EQ(errorOf(r), c.refusal);
            EXPECT_EQ(rightsState(), before);
        }
    }

    // The same document that gets a session refused in the loop above, so the connection is what
    // makes the difference here.
    reset(namedIn("bscargo", "zdr"));
    db().ExecuteSql(QStringLiteral("DELETE FROM users WHERE userid = 30"));
    EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM users WHERE userid = 30")), QStringLiteral("0"));
}

// The staff window's "口令" sets the password of a person it lists: a
// branch's holder of the item sets his own company's staff's only.
TEST_F(SessionRightsTest, ABranchSetsThePasswordsOfItsOwnStaffOnly)
{
    // Item 6 is the one for setting passwords. The clerk holds it in all four cases, so the
    // outcome turns on his company and that of the target.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (13, 181, -1), (13, 181, 6)");
    const struct {
        const char *what;
        int company; // clerk 13's
        int32_t target;
        std::string refusal; // empty: set
    } cases[] = {
        {"his company's person", 2, 14, {}},
        {"another company's person", 2, 7, "对不起，您是用分公司身份登录的，只能设置本公司人员的口令"},
        {"a head office's person", 2, 3, "对不起，您是用分公司身份登录的，只能设置本公司人员的口令"},
        {"a branch's person by the head office", 0, 7, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the logon of each case, since the session takes the company from there;
        // the last case moves the clerk to the head office.
        db().ExecuteSql(QStringLiteral("UPDATE users SET corpno = %1 WHERE userid = 13").arg(c.company));
        // Read before the call, as the proof of change or of none. The two accepted cases have
        // different targets, 14 and 7, so neither is compared with a hash that an earlier success
        // left behind.
        const QString before = passwordStore()->Hash(c.target);
        auto clerk = logon(13);
        MessageReader r = call(
            CMD_CHANGE_PASSWORD,
            [&](MessageWriter &w) {
                w.addInt32(c.target);
                w.addShortText(QStringLiteral("secret"));
                w.addShortText(QStringLiteral("fresh1"));
            },
            clerk.get());
        if (c.refusal.empty()) {
            EXPECT_EQ(r.code(), 0) << errorOf(r);
            EXPECT_NE(passwordStore()->Hash(c.target), before);
        } else {
            EXPECT_NE(r.code(), 0);
            EXPECT_EQ(errorOf(r), c.refusal);
            // An error reply is not enough: the stored hash must be untouched, which rules out a
            // password that is set first and refused afterwards.
            EXPECT_EQ(passwordStore()->Hash(c.target), before);
        }
    }
}

} // namespace quendix::test
