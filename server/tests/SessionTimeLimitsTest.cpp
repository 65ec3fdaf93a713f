// How long one session may hold what the others need: statements, transactions
// and locks stop at their bounds, temporary files at theirs.
#include "foundation/ByteReader.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/db/DbConnection.h"
#include "server/db/ResultAllowance.h"
#include "server/db/SessionRoles.h"
#include "server/tests/ProcessMemory.h"
#include "server/tests/SessionLimitsHelpers.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quendix::test {

// A sort that spills past the temporary-file limit of the sessions' roles
// (1 MB here) is stopped with its message, its files go with it, and the
// session cannot lift the limit for itself.
TEST_F(SessionRightsTest, ASortPastTheTemporaryFileLimitIsRefusedAndLeavesNoFiles)
{
    const QString owner = PrivateCluster::instance().sessionSettings().privateUser;
    auto admin = PrivateCluster::instance().adminConnection(DbName());
    admin->Open();
    ASSERT_TRUE(LimitSessionRoles(*admin, owner, 1));
    struct Unlimit {
        DbConnection &admin;
        const QString &owner;
        ~Unlimit() { LimitSessionRoles(admin, owner, 0); }
    } unlimit{*admin, owner};
    auto clerk = logon(8);

    MessageReader sorted =
        execSql(QStringLiteral("SELECT g, md5(g::text) FROM generate_series(1, 300000) g ORDER BY 2"), clerk.get());
    EXPECT_NE(sorted.code(), 0);
    EXPECT_EQ(errorOf(sorted), "对不起，这个语句要写的临时文件超过了服务器允许的1MB，已经被停止，请缩小查询的范围");
    EXPECT_EQ(admin->Query(QStringLiteral("SELECT count(*) FROM pg_ls_tmpdir()")).text(0, 0), QStringLiteral("0"));

    EXPECT_NE(execSql(QStringLiteral("SET temp_file_limit = -1"), clerk.get()).code(), 0);
    EXPECT_NE(
        execSql(QStringLiteral("SELECT g FROM generate_series(1, 300000) g ORDER BY md5(g::text)"), clerk.get()).code(),
        0);
    // A sort that fits in memory runs as before.
    EXPECT_EQ(
        execSql(QStringLiteral("SELECT g FROM generate_series(1, 1000) g ORDER BY md5(g::text)"), clerk.get()).code(),
        0);
}

// User 1's open transaction, which no other user's wait ends, holds the
// month's document counter and a goods row: another user's new number and
// his save of that row are answered within the server's few seconds, with
// a message, and go through once that transaction ends. Inside a user's own
// transaction the bound leaves his lock_timeout as it was.
TEST_F(SessionRightsTest, ANumberOrASaveWaitsOnlyAWhileForWhatAClerksTransactionHolds)
{
    m_context.heldForOthersSeconds = 1;
    const auto number = [&](WireTestClient *client = nullptr) {
        return call(
            CMD_GET_DJBH,
            [](MessageWriter &w) {
                w.addInt32(2026);
                w.addInt32(12);
                w.addInt32(1);
                w.addInt32(96);
            },
            client);
    };
    const auto rename = [&](const char *name) {
        return save(QStringLiteral("CARGO"), QStringLiteral("ID = 'A'"), [name](ClientDataSet &cargo) {
            cargo.Edit();
            cargo.FieldByName(u"NAME").SetAsString(QString::fromUtf8(name));
            cargo.Post();
        });
    };
    ASSERT_EQ(number().code(), 0);
    auto clerk = logon(1);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    // The counter row stays locked by the number the transaction took.
    ASSERT_EQ(number(clerk.get()).code(), 0);
    ASSERT_EQ(execSql(QStringLiteral("SELECT * FROM CARGO WHERE ID = 'A' FOR UPDATE"), clerk.get()).code(), 0);

    const std::vector<std::pair<Attempt, const char *>> attempts = {
        {{"a document number", [&] { return number(); }},
         "对不起，单据号正被其他用户的事务占用，5秒内没有等到，没有取得新的单据号，请稍后再试"},
        {{"a save", [&] { return rename("衬衣"); }},
         "对不起，要保存的数据正被其他用户的事务占用，5秒内没有等到，没有保存，请稍后再试"},
    };
    for (const auto &[attempt, refusal] : attempts) {
        const Clock::time_point asked = Clock::now();
        MessageReader r = attempt.send();
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(8)) << attempt.what;
        EXPECT_NE(r.code(), 0) << attempt.what;
        EXPECT_EQ(errorOf(r), refusal) << attempt.what;
    }
    ASSERT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
    MessageReader next = number();
    EXPECT_EQ(next.code(), 0) << errorOf(next);
    MessageReader saved = rename("衬衣");
    EXPECT_EQ(saved.code(), 0) << errorOf(saved);
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM cargo WHERE id = 'A'")), QStringLiteral("衬衣"));

    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    ASSERT_EQ(number(clerk.get()).code(), 0);
    MessageReader setting = call(CMD_GET_SQLFIELD,
                                 statementItems(QStringLiteral("SELECT current_setting('lock_timeout') AS t"),
                                                [](MessageWriter &w) {
                                                    w.addShortText(QStringLiteral("T"));
                                                    w.addInt32(1);
                                                }),
                                 clerk.get());
    ASSERT_EQ(setting.code(), 0) << errorOf(setting);
    EXPECT_EQ(VariantFromBytes(setting.readBlock()).toString(), QStringLiteral("0"));
    EXPECT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
}

// What a clerk's sessions hold that another user's number, save or posting
// waits for: a transaction between requests or busy with a statement, a
// second session queued behind the first, a statement alone that runs on.
// Once the other has waited the server's bound (1 s here) for a holder
// open as long, the transaction is rolled back or the statement stopped:
// the other is answered within the bound and his own wait, the clerk is
// told at his next request and his session goes on.
TEST_F(SessionRightsTest, WhatAClerkHoldsIsEndedOnceAnotherUsersSaveHasWaitedTheBound)
{
    m_context.heldForOthersSeconds = 1;
    letUserPost();
    // 8 also edits every supplier, 14 (company 2) member cards, 7 sells at the till.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (8, 68, -1), (8, 68, 2), (8, 68, 7), (14, 126, 2),"
        " (7, 125, -1), (7, 125, 1);"
        "UPDATE corp SET fkc = 1 WHERE corpno = 1;"
        "INSERT INTO vip_type (corpno, type_no, type_name, type_att) VALUES (0, 1, '储值卡', 1);"
        "INSERT INTO vip (corpno, djbh, djlx, vip_type, name, state, subtotal, hyjf) VALUES"
        " (0, 'C1', 126, 1, '会员甲', 0, 0, 0);"
        "INSERT INTO lsd_order (corpno, djlx, djbh, storeno, vipno, subtotal, quantity) VALUES"
        " (1, 125, 'L1', 10, 'C1', 30, 1);"
        "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 125, 'L1', 1, 'A', 1, 30)");
    enterReceipt(QStringLiteral("R1"), 10);
    enterReceipt(QStringLiteral("R2"), 2);
    auto clerk = logon(8);
    auto second = logon(8);
    auto cards = logon(14);
    const auto number = [&](WireTestClient *client = nullptr) {
        return call(
            CMD_GET_DJBH,
            [](MessageWriter &w) {
                w.addInt32(2026);
                w.addInt32(12);
                w.addInt32(1);
                w.addInt32(96);
            },
            client);
    };
    const auto begin = [&](WireTestClient &c) { ASSERT_EQ(call(CMD_START_TRANSACTION, {}, &c).code(), 0); };
    const auto run = [&](WireTestClient &c, const char *statement) {
        MessageReader r = execSql(QString::fromUtf8(statement), &c);
        ASSERT_EQ(r.code(), 0) << statement << ": " << errorOf(r);
    };
    // Sent, its answer read after the other user's.
    const auto leaveRunning = [](WireTestClient &c, uint16_t code, const std::function<void(MessageWriter &)> &fill) {
        MessageWriter w;
        w.reset();
        fill(w);
        c.send(code, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const auto numberItems = [](MessageWriter &w) {
        w.addInt32(2026);
        w.addInt32(12);
        w.addInt32(1);
        w.addInt32(96);
    };
    const std::string rolledBack =
        "对不起，您的事务占用了其他用户正在等待的数据超过1秒，已经被服务器撤消，事务中的修改都没有保存";
    const auto toldRolledBack = [&](WireTestClient &c) {
        MessageReader next = execSql(QStringLiteral("SELECT 1"), &c);
        EXPECT_EQ(errorOf(next), rolledBack);
    };
    const char *supplier = "UPDATE KESH SET COMPANY = COMPANY WHERE CORPNO = 1 AND CUSTNO = 5";

    struct Case {
        const char *what;
        std::function<void()> hold;
        std::function<MessageReader()> wait;
        // What the clerk's sessions answer and are told after the other's answer.
        std::function<void()> told;
    };
    const std::vector<Case> cases = {
        {"a number taken in his transaction",
         [&] {
             begin(*clerk);
             ASSERT_EQ(number(clerk.get()).code(), 0);
         },
         [&] { return number(); }, [&] { toldRolledBack(*clerk); }},
        {"the numbering routine called in his own statement",
         [&] {
             begin(*clerk);
             run(*clerk, "SELECT * FROM user_getdjbh(1, 2026, 12, 96)");
         },
         [&] { return number(); }, [&] { toldRolledBack(*clerk); }},
        {"his second session queued behind the first for the counter",
         [&] {
             begin(*clerk);
             ASSERT_EQ(number(clerk.get()).code(), 0);
             begin(*second);
             leaveRunning(*second, CMD_GET_DJBH, numberItems);
         },
         [&] { return number(); },
         [&] {
             // Whichever of the two waiting got the counter first, the
             // second session's transaction was ended or goes on.
             second->reply(30000);
             call(CMD_ROLLBACK, {}, second.get());
             toldRolledBack(*clerk);
         }},
        {"his supplier in his transaction, a posting",
         [&] {
             begin(*clerk);
             run(*clerk, supplier);
         },
         [&] { return post(QStringLiteral("R1"), 1); }, [&] { toldRolledBack(*clerk); }},
        {"his supplier in his transaction busy with a statement, a receipt saved and posted in one request",
         [&] {
             begin(*clerk);
             run(*clerk, supplier);
             leaveRunning(*clerk, CMD_EXECSQL, statementItems(QStringLiteral("SELECT pg_sleep(30)")));
         },
         [&] { return saveReceipt(QStringLiteral("R3"), 4, nullptr, 1, 10, true); },
         [&] {
             MessageReader stopped = clerk->reply(30000);
             EXPECT_EQ(errorOf(stopped), DbConnection::TransactionHeldForOthersText().toStdString());
             toldRolledBack(*clerk);
         }},
        {"his supplier written by a statement alone that runs on",
         [&] {
             leaveRunning(*clerk, CMD_EXECSQL,
                          statementItems(QStringLiteral("WITH u AS (UPDATE KESH SET COMPANY = COMPANY"
                                                        " WHERE CORPNO = 1 AND CUSTNO = 5 RETURNING 1)"
                                                        " SELECT (SELECT count(*) FROM u), pg_sleep(30)")));
         },
         [&] { return post(QStringLiteral("R2"), 1); },
         [&] {
             MessageReader stopped = clerk->reply(30000);
             EXPECT_EQ(errorOf(stopped), DbConnection::HeldForOthersText().toStdString());
         }},
        {"a member card in his transaction, a sale paid with it",
         [&] {
             begin(*cards);
             run(*cards, "UPDATE vip SET name = name WHERE djbh = 'C1'");
         },
         [&] { return post(QStringLiteral("L1"), 1, nullptr, 1, 125); }, [&] { toldRolledBack(*cards); }},
    };
    for (const Case &c : cases) {
        c.hold();
        const Clock::time_point asked = Clock::now();
        MessageReader r = c.wait();
        const auto waited = Clock::now() - asked;
        EXPECT_EQ(r.code(), 0) << c.what << ": " << errorOf(r);
        EXPECT_LT(waited, std::chrono::seconds(6)) << c.what;
        c.told();
        for (WireTestClient *session : {clerk.get(), second.get(), cards.get()}) {
            MessageReader next = execSql(QStringLiteral("SELECT 1"), session);
            EXPECT_EQ(next.code(), 0) << c.what << ": " << errorOf(next);
            EXPECT_EQ(call(CMD_COMMIT, {}, session).code(), 0) << c.what;
        }
    }
    EXPECT_EQ(stockOfA(), QStringLiteral("15|150"));
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(djbh || ':' || state, ' ' ORDER BY djbh) FROM"
                                  " (SELECT djbh, state FROM bscargo UNION ALL SELECT djbh, state FROM lsd_order) d")),
              QStringLiteral("L1:1 R1:1 R2:1 R3:1"));
}

// The server's own posting is never ended for another user's wait: one that
// runs long (3 s here, a trigger sleeps in it) holds the stock of its goods,
// another posting of those goods waits past the bound (1 s) and goes
// through after it, and both are booked; whether the long one runs on the
// server's connection or as a till's sale saved and posted in one request.
TEST_F(SessionRightsTest, TheServersOwnLongPostingIsNeverEndedForAnotherUsersWait)
{
    m_context.heldForOthersSeconds = 1;
    letUserPost();
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (8, 96, 4)");
    db().ExecuteSql(
        QStringLiteral("CREATE FUNCTION slow_journal() RETURNS trigger LANGUAGE plpgsql AS"
                       " $$BEGIN IF NEW.djbh LIKE 'SLOW%' THEN PERFORM pg_sleep(3); END IF; RETURN NEW; END$$"));
    db().ExecuteSql(QStringLiteral("CREATE TRIGGER slow_journal AFTER INSERT ON stock_journal FOR EACH ROW"
                                   " EXECUTE FUNCTION slow_journal()"));
    auto other = logon(8);
    struct Case {
        const char *what;
        const char *slow;
        bool tillsRequest;
    };
    const Case cases[] = {{"a posting on the server's connection", "SLOW1", false},
                          {"a till's sale saved and posted in one request", "SLOW2", true}};
    // Past the bound, behind the long posting, and through after it.
    const auto waitBehind = [&](const QString &quick) {
        const Clock::time_point asked = Clock::now();
        MessageReader r = post(quick, 1, other.get());
        EXPECT_EQ(r.code(), 0) << quick.toStdString() << ": " << errorOf(r);
        EXPECT_GT(Clock::now() - asked, std::chrono::milliseconds(1500)) << quick.toStdString();
    };
    int round = 0;
    for (const Case &c : cases) {
        const QString quick = QStringLiteral("Q%1").arg(++round);
        enterReceipt(quick, 1, other.get());
        if (c.tillsRequest) {
            std::thread posting([&] {
                MessageReader r = saveReceipt(QString::fromLatin1(c.slow), 10, nullptr, 1, 10, true);
                EXPECT_EQ(r.code(), 0) << c.what << ": " << errorOf(r);
                EXPECT_EQ(r.readByte(), 1) << c.what;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            waitBehind(quick);
            posting.join();
        } else {
            enterReceipt(QString::fromLatin1(c.slow), 10);
            std::thread posting([&] {
                MessageReader r = post(QString::fromLatin1(c.slow), 1);
                EXPECT_EQ(r.code(), 0) << c.what << ": " << errorOf(r);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            waitBehind(quick);
            posting.join();
        }
    }
    EXPECT_EQ(stockOfA(), QStringLiteral("22|220"));
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(djbh || ':' || state, ' ' ORDER BY djbh) FROM bscargo")),
              QStringLiteral("Q1:1 Q2:1 SLOW1:1 SLOW2:1"));
}

// A transaction kept busy (a request every half second, never idle) that
// holds the supplier's row is rolled back when its life (3 s here) is over,
// the others' postings then go through, and the client is told at its next
// request; a statement running at that moment is stopped.
TEST_F(SessionRightsTest, ABusyTransactionIsRolledBackWhenItsLifeIsOver)
{
    m_context.transactionLifeSeconds = 3;
    letUserPost();
    enterReceipt(QStringLiteral("R1"), 10);
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (8, 68, -1), (8, 68, 2), (8, 68, 7)");
    auto clerk = logon(8);
    const std::string told =
        "对不起，您的事务进行了3秒，超过了服务器允许的时间，已经被服务器撤消，事务中的修改都没有保存";

    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(execSql(QStringLiteral("UPDATE KESH SET COMPANY = COMPANY WHERE CORPNO = 1"), clerk.get()).code(), 0);
    MessageReader busy = execSql(QStringLiteral("SELECT 1"), clerk.get());
    while (busy.code() == 0 && Clock::now() - started < std::chrono::seconds(8)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        busy = execSql(QStringLiteral("SELECT 1"), clerk.get());
    }
    const auto after = Clock::now() - started;
    EXPECT_GE(after, std::chrono::seconds(3));
    EXPECT_LT(after, std::chrono::seconds(5));
    EXPECT_EQ(errorOf(busy), told);
    MessageReader posted = post(QStringLiteral("R1"), 1);
    EXPECT_EQ(posted.code(), 0) << errorOf(posted);
    EXPECT_EQ(stockOfA(), QStringLiteral("10|100"));

    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    const Clock::time_point asked = Clock::now();
    MessageReader stopped = execSql(QStringLiteral("SELECT pg_sleep(20)"), clerk.get());
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6));
    EXPECT_EQ(errorOf(stopped), DbConnection::TransactionLifeText().toStdString());
    MessageReader next = execSql(QStringLiteral("SELECT 1"), clerk.get());
    EXPECT_EQ(errorOf(next), told);
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0);
}

// Statements that sleep or eat the engine's CPU, through each command that
// runs a client's SQL, whatever the session set for itself: each is stopped
// at the server's limit (2 s here) with its message, another user's small
// request answers meanwhile within a second, and the session goes on.
TEST_F(SessionRightsTest, AStatementThatRunsOnIsStoppedWhicheverCommandRunsIt)
{
    m_context.dbSettings.statementTimeoutSeconds = 2;
    auto clerk = logon(9);
    auto other = logon(14);
    ASSERT_EQ(execSql(QStringLiteral("SET statement_timeout = 0"), clerk.get()).code(), 0);
    const QString sleep = QStringLiteral("SELECT pg_sleep(30)::text AS t");
    const QString cross =
        QStringLiteral("SELECT count(*)::text AS t FROM generate_series(1, 100000) a, generate_series(1, 100000) b");
    const QString endless = QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
                                           " SELECT n::text AS t FROM r WHERE n < 0");
    const auto page = [](MessageWriter &w) {
        w.addUInt16(20);
        w.addInt32(1);
    };
    struct Runaway {
        const char *what;
        uint16_t code;
        std::function<void(MessageWriter &)> fill;
    };
    const std::vector<Runaway> runaways = {
        {"EXECSQL pg_sleep", CMD_EXECSQL, statementItems(sleep)},
        {"a page of a cross join", CMD_OPEN_DATASET, statementItems(cross, page)},
        {"rows of a recursive query", CMD_OPEN_ROWS, statementItems(endless, wholeRead)},
        {"a stored query's rows", CMD_OPEN_READONLY, statementItems(cross)},
        {"one field", CMD_GET_SQLFIELD,
         statementItems(sleep,
                        [](MessageWriter &w) {
                            w.addShortText(QStringLiteral("T"));
                            w.addInt32(0);
                        })},
        {"a column's values", CMD_GETVALUE_LIST,
         [](MessageWriter &w) {
             w.addByte(0);
             w.addShortText(QStringLiteral("CARGO"));
             w.addShortText(QStringLiteral("T"));
             w.addLongText(QStringLiteral("CROSS JOIN (SELECT pg_sleep(30)::text AS t) g"));
         }},
    };
    const std::string timeLimit = DbConnection::TimeLimitText(2).toStdString();
    for (const Runaway &r : runaways) {
        MessageWriter w;
        w.reset();
        r.fill(w);
        const Clock::time_point asked = Clock::now();
        clerk->send(r.code, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Clock::time_point small = Clock::now();
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), other.get()).code(), 0) << r.what;
        EXPECT_LT(Clock::now() - small, std::chrono::seconds(1)) << r.what;
        MessageReader stopped = clerk->reply(30000);
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6)) << r.what;
        EXPECT_NE(stopped.code(), 0) << r.what;
        // The recursive query's spool may reach the temporary-file limit first.
        const std::string why = errorOf(stopped);
        EXPECT_TRUE(why == timeLimit || why.rfind("对不起，这个语句要写的临时文件超过了", 0) == 0)
            << r.what << ": " << why;
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0) << r.what;
    }
}

// A clerk's transaction holds a supplier's row when his client stops
// half way through a request, or sends requests whose answers it never
// reads: his session waits, but his transaction is rolled back at its idle
// time (2 s here) and another user's save of that row goes through.
TEST_F(SessionRightsTest, AClientThatStopsMidwayHoldsNoRowsPastTheIdleTime)
{
    m_context.transactionIdleSeconds = 2;
    auto other = logon(14);
    const auto rename = [&](const std::string &name) {
        return save(
            QStringLiteral("KESH"), QStringLiteral("CORPNO = 2 AND CUSTNO = 5"),
            [name](ClientDataSet &kesh) {
                kesh.Edit();
                kesh.FieldByName(u"COMPANY").SetAsString(QString::fromStdString(name));
                kesh.Post();
            },
            other.get());
    };
    struct Stall {
        const char *what;
        std::function<void(WireTestClient &)> stop;
    };
    const std::vector<Stall> stalls = {
        {"the length and header of a request, and nothing more",
         [](WireTestClient &c) {
             QByteArray header(Wire::HeaderSize, '\0');
             PacketHeader{1000, CMD_EXECSQL, 990}.write(header.data());
             c.sendBytes(header);
         }},
        {"a large answer never read",
         [](WireTestClient &c) {
             ASSERT_TRUE(c.limitReceiveBuffer(65536));
             MessageWriter w;
             w.reset();
             statementItems(QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 6000)"),
                            wholeRead)(w);
             c.sendBytes(w.finishRawRequest(CMD_OPEN_DATASET).toByteArray());
         }},
        {"a hundred pages asked for ahead, none read",
         [](WireTestClient &c) {
             ASSERT_TRUE(c.limitReceiveBuffer(65536));
             QByteArray ahead;
             for (int i = 0; i < 100; ++i) {
                 MessageWriter w;
                 w.reset();
                 statementItems(QStringLiteral("SELECT repeat('x', 1000) AS t FROM generate_series(1, 100)"),
                                wholeRead)(w);
                 ahead += w.finishRawRequest(CMD_OPEN_DATASET).toByteArray();
             }
             c.sendBytes(ahead);
         }},
    };
    int round = 0;
    for (const Stall &s : stalls) {
        auto clerk = logon(9);
        ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0) << s.what;
        ASSERT_EQ(
            execSql(QStringLiteral("UPDATE KESH SET COMPANY = '占用' WHERE CORPNO = 2 AND CUSTNO = 5"), clerk.get())
                .code(),
            0)
            << s.what;
        s.stop(*clerk);
        const Clock::time_point stalled = Clock::now();
        const std::string name = "供应商" + std::to_string(++round);
        MessageReader saved = rename(name);
        EXPECT_EQ(saved.code(), 0) << s.what << ": " << errorOf(saved);
        EXPECT_LT(Clock::now() - stalled, std::chrono::milliseconds(4500)) << s.what;
        EXPECT_EQ(text(QStringLiteral("SELECT company FROM kesh WHERE corpno = 2 AND custno = 5")),
                  QString::fromStdString(name))
            << s.what;
    }
}

// The ways a clerk could lock a whole table or hold a lock past his
// statement: each is refused, inside his transaction too, and another
// user's read of the table answers at once.
TEST_F(SessionRightsTest, NoClientStatementLocksAWholeTableOrOutlivesItsTransaction)
{
    auto clerk = logon(9);
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    for (const char *sql : {"/* c */ lock table CARGO in access exclusive mode",
                            "CREATE FUNCTION public.hold() RETURNS void LANGUAGE sql AS 'LOCK TABLE CARGO'",
                            "CREATE TEMP TABLE hold AS SELECT * FROM CARGO", "SELECT pg_advisory_lock(1)",
                            "SELECT pg_advisory_xact_lock(1)", "TRUNCATE CARGO"}) {
        EXPECT_NE(execSql(QString::fromUtf8(sql), clerk.get()).code(), 0) << sql;
        ASSERT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0) << sql;
        ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0) << sql;
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(execSql(QStringLiteral("SELECT count(*) FROM CARGO")).code(), 0) << sql;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << sql;
    }
    EXPECT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
}

// A COPY is refused once the engine has started it; it is ended there and
// then, whatever command sends it and in a transaction or not: the engine
// holds the table for no data that never comes, and the session goes on.
TEST_F(SessionRightsTest, ACopyIsEndedWhenItIsRefusedAndHoldsNothing)
{
    // User 14 may add goods: the table's guard lets his COPY in start.
    auto clerk = logon(14);
    const auto batch = [](const QString &sql) {
        return [sql](MessageWriter &w) {
            w.addByte(0);
            w.addInt32(3);
            w.addInt32(1);
            w.addShortText(QStringLiteral("CARGO"));
            w.addLongText(sql);
        };
    };
    struct Case {
        const char *what;
        uint16_t code;
        std::function<void(MessageWriter &)> items;
        bool inTransaction;
    };
    const Case cases[] = {
        {"rows in", CMD_EXECSQL, statementItems(QStringLiteral("COPY CARGO (ID, NAME) FROM STDIN")), false},
        {"rows in, in a transaction", CMD_EXECSQL, statementItems(QStringLiteral("COPY CARGO (ID) FROM STDIN")), true},
        {"rows in, in a batch", CMD_EXEC_BATCH, batch(QStringLiteral("COPY CARGO (ID) FROM STDIN")), false},
        {"rows out", CMD_EXECSQL, statementItems(QStringLiteral("COPY CARGO TO STDOUT")), false},
        {"rows out, as a page", CMD_OPEN_DATASET,
         statementItems(QStringLiteral("COPY (SELECT * FROM CARGO, generate_series(1, 200000)) TO STDOUT"), wholeRead),
         false},
        {"rows out, in a batch", CMD_EXEC_BATCH, batch(QStringLiteral("COPY CARGO TO STDOUT")), true},
    };
    for (const Case &k : cases) {
        if (k.inTransaction)
            ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0) << k.what;
        MessageReader r = slowCall(*clerk, k.code, k.items);
        EXPECT_EQ(errorOf(r), "对不起，不支持COPY语句") << k.what;
        MessageReader next = execSql(QStringLiteral("SELECT count(*) FROM CARGO"), clerk.get());
        EXPECT_EQ(next.code(), 0) << k.what << ": " << errorOf(next);
        if (k.inTransaction)
            EXPECT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0) << k.what;
        // What the structure check takes waits for no one.
        db().ExecuteSql(QStringLiteral("BEGIN"));
        db().ExecuteSql(QStringLiteral("SET LOCAL lock_timeout = '2s'"));
        EXPECT_NO_THROW(db().ExecuteSql(QStringLiteral("LOCK TABLE cargo IN ACCESS EXCLUSIVE MODE"))) << k.what;
        db().ExecuteSql(QStringLiteral("ROLLBACK"));
    }
    EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM cargo")), QStringLiteral("1"));
}

// A clerk's statement outside a transaction that writes or locks the
// supplier rows and then runs on is a transaction of its own: it is stopped
// with its message when a transaction's life (3 s here) is over, the others'
// saves of those rows then go through, and his session goes on. A statement
// that only reads runs to its end.
TEST_F(SessionRightsTest, AStatementAloneThatHoldsRowsLivesNoLongerThanATransaction)
{
    m_context.transactionLifeSeconds = 3;
    auto clerk = logon(9);
    auto other = logon(14);
    const auto rename = [&](const char *name) {
        return save(
            QStringLiteral("KESH"), QStringLiteral("CORPNO = 2 AND CUSTNO = 5"),
            [name](ClientDataSet &kesh) {
                kesh.Edit();
                kesh.FieldByName(u"COMPANY").SetAsString(QString::fromUtf8(name));
                kesh.Post();
            },
            other.get());
    };
    struct Holder {
        const char *what;
        uint16_t code;
        const char *sql;
        bool stopped;
    };
    const Holder holders[] = {
        {"rows locked", CMD_OPEN_DATASET,
         "WITH l AS (SELECT * FROM KESH WHERE CORPNO = 2 FOR UPDATE)"
         " SELECT (SELECT count(*) FROM l) AS n, pg_sleep(8)::text AS t",
         true},
        {"rows written", CMD_EXECSQL,
         "WITH u AS (UPDATE KESH SET COMPANY = COMPANY WHERE CORPNO = 2 RETURNING 1)"
         " SELECT (SELECT count(*) FROM u), pg_sleep(8)",
         true},
        {"rows read", CMD_EXECSQL, "SELECT count(*), pg_sleep(4) FROM KESH WHERE CORPNO = 2", false},
    };
    const std::string refusal = DbConnection::HeldLocksText(3).toStdString();
    int round = 0;
    for (const Holder &h : holders) {
        const Clock::time_point asked = Clock::now();
        MessageReader r = slowCall(*clerk, h.code, statementItems(QString::fromUtf8(h.sql), [&](MessageWriter &w) {
            if (h.code == CMD_OPEN_DATASET)
                wholeRead(w);
        }));
        if (h.stopped) {
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6)) << h.what;
            EXPECT_EQ(errorOf(r), refusal) << h.what;
        } else {
            EXPECT_EQ(r.code(), 0) << h.what << ": " << errorOf(r);
        }
        const std::string name = "供应商" + std::to_string(++round);
        MessageReader saved = rename(name.c_str());
        EXPECT_EQ(saved.code(), 0) << h.what << ": " << errorOf(saved);
        EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), clerk.get()).code(), 0) << h.what;
    }
    EXPECT_EQ(text(QStringLiteral("SELECT company FROM kesh WHERE corpno = 2 AND custno = 5")),
              QStringLiteral("供应商3"));
}

// While the server's look-ups wait on the database (another user's logon
// waits for the users table, held by the owner as a structure check or a
// restore holds it), the look-up of whether a clerk's statement alone holds
// rows (past its 1 s here) waits with them, and another user's statement is
// still stopped at its time limit (2 s here), not when the look-up ends.
TEST_F(SessionRightsTest, ALookUpThatWaitsOnTheDatabaseDelaysNoOtherStatementsLimit)
{
    m_context.transactionLifeSeconds = 1;
    auto clerk = logon(9);
    m_context.dbSettings.statementTimeoutSeconds = 2;
    auto other = logon(14);
    auto holder = DbConnection::CreateDbConnection(DbTypePrivate(), m_context.dbSettings, DbLogin::Owner);
    holder->Open();
    holder->StartDbTransaction();
    holder->ExecuteSql(QStringLiteral("LOCK TABLE users IN ACCESS EXCLUSIVE MODE"));
    std::atomic<bool> stop{false};
    std::thread logons([&] {
        while (!stop) {
            WireTestClient c(m_listener->port());
            try {
                c.login(true, 8, QStringLiteral("secret"), true, 20000);
            } catch (const std::exception &) {
                // Its answer comes after the lock's wait, or never.
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MessageWriter w;
    w.reset();
    statementItems(QStringLiteral("SELECT count(*), pg_sleep(6) FROM KESH WHERE CORPNO = 2"))(w);
    clerk->send(CMD_EXECSQL, w);
    const Clock::time_point asked = Clock::now();
    MessageReader stopped = slowCall(*other, CMD_EXECSQL, statementItems(QStringLiteral("SELECT pg_sleep(30)")));
    const auto took = Clock::now() - asked;
    stop = true;
    holder->RollbackDbTransaction();
    logons.join();
    EXPECT_EQ(errorOf(stopped), DbConnection::TimeLimitText(2).toStdString());
    EXPECT_LT(took, std::chrono::milliseconds(3500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    MessageReader read = clerk->reply(30000);
    EXPECT_EQ(read.code(), 0) << errorOf(read);
}

// A thousand connections that send a keep-alive and wait, reopened as the
// server closes them, hold no place of the connections logging on: twenty
// logons in a row each get in within a second.
TEST_F(SessionRightsTest, KeepAlivesBeforeALogonHoldNoPlaceAndLogonsGetIn)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const int count = files.rlim_max > 3000 ? 1000 : int(std::max<rlim_t>(100, (files.rlim_max - 1000) / 2));
    // The listener sizes its waiting list by the descriptors it may open.
    m_listener->stop();
    m_listener->start(0);
    const uint16_t port = m_listener->port();

    const QByteArray keepAlive = HeartbeatFrame();
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread flood([&] {
        std::vector<pollfd> fds;
        const auto open = [&](pollfd &p) {
            p = {connectTo(port), POLLIN, 0};
            if (p.fd >= 0 && ::send(p.fd, keepAlive.constData(), size_t(keepAlive.size()), MSG_NOSIGNAL) < 0) {
                ::close(p.fd);
                p.fd = -1;
            }
        };
        for (int i = 0; i < count && !stop; ++i) {
            fds.emplace_back();
            open(fds.back());
            ++opened;
        }
        while (!stop) {
            if (::poll(fds.data(), nfds_t(fds.size()), 50) < 0)
                break;
            for (pollfd &p : fds) {
                char answer[64];
                if (p.fd >= 0 && !p.revents)
                    continue;
                if (p.fd >= 0 && ::recv(p.fd, answer, sizeof answer, MSG_DONTWAIT) > 0)
                    continue;
                if (p.fd >= 0)
                    ::close(p.fd);
                open(p);
            }
        }
        for (const pollfd &p : fds) {
            if (p.fd >= 0)
                ::close(p.fd);
        }
    });
    while (opened < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    for (int i = 0; i < 20; ++i) {
        const Clock::time_point asked = Clock::now();
        WireTestClient c(port);
        MessageReader r = c.login(true, 8, QStringLiteral("secret"), true, 5000);
        EXPECT_EQ(r.code(), 0) << "logon " << i;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << "logon " << i;
    }
    stop = true;
    flood.join();
}

} // namespace quendix::test
