// A document is written with the rights of its own type's window, in the
// stores granted to its user, and with what postings alone compute left to
// them.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/Exception.h"
#include "foundation/WireMessage.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueSync.h"
#include "server/db/SessionRoles.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "server/tests/SessionWritesFixture.h"

namespace quendix::test {

// Company 2's second store 21 besides 20; clerk 9 is granted store 20
// only and may also move goods between stores; 15 may use every store.
class GrantedStoresTest : public SessionRightsTest
{
protected:
    // Runs the base class's setup first, so the rows added here join users and stores that already
    // exist. User 15 is created without a user_store row, so whatever lets him work in stores 20
    // and 21 has to come from his rights rows alone, while clerk 9 stays with the store he was
    // granted.
    void makeUsers() override
    {
        SessionRightsTest::makeUsers();
        // The row (15, -1, 6) is the right to use every store, and the 96 rows let the same user
        // enter and post receipts. A module's item -1 goes in beside its working items, as for (9,
        // 105, -1) and (9, 105, 1), which let clerk 9 save a move so that a refusal of one can be
        // put down to the store.
        sql("INSERT INTO allstore (corpno, storeno, description, treeno) VALUES (2, 21, '二门店', 1);"
            "INSERT INTO users (userid, nbr, corpno, rightno) VALUES (15, '二公司库管', 2, -1);"
            "INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 105, -1), (9, 105, 1), (15, -1, 6),"
            " (15, 96, -1), (15, 96, 1), (15, 96, 2), (15, 96, 4), (15, 96, 5)");
        // The users row above names no password, so the hash is stored separately, and this has to
        // happen before a test logs on as 15.
        passwordStore()->SetHash(15, PasswordHash::hash(QStringLiteral("secret")));
    }

    // Company 2's receipts (number:store:state), its moves, and its stock of A
    // in both stores.
    QString state()
    {
        // concat_ws leaves out NULL parts, and string_agg over no rows is NULL, so the stock part
        // disappears while nothing is in stock: a saved but unposted B1 gives "B1:21:0 | 0", and a
        // posted piece count adds " | 20:3". The count of moves is there even at 0. The ORDER BY
        // inside the aggregates keeps the text comparable between calls.
        return text(
            QStringLiteral("SELECT concat_ws(' | ',"
                           " (SELECT string_agg(djbh || ':' || storeno || ':' || state, ' ' ORDER BY djbh) FROM bscargo"
                           "  WHERE corpno = 2),"
                           " (SELECT count(*) FROM ykd_order),"
                           " (SELECT string_agg(storeno || ':' || quantity::float8, ' ' ORDER BY storeno) FROM currents"
                           "  WHERE corpno = 2 AND id = 'A' AND quantity <> 0))"));
    }

    // Move M1 of a piece of A from store 20 to store 21, as the store
    // transfer window saves it.
    MessageReader saveMove(WireTestClient *client)
    {
        // WHERE 1=0 fetches the columns without rows, so what the two data sets send is just the
        // row appended to each.
        ClientDataSet head, lines;
        load(head, QStringLiteral("SELECT * FROM ykd_order WHERE 1=0"), client);
        load(lines, QStringLiteral("SELECT * FROM ykd_item WHERE 1=0"), client);
        head.Append();
        // The first entry is spelled std::pair because the element type of the braced list is
        // deduced from it; the bare braces after it then convert to that type. STORENO is the
        // store the goods leave and STORENO2 the one they enter, so clerk 9 may use the first and
        // not the second.
        for (const auto &[field, value] :
             {std::pair{u"CORPNO", 2}, {u"DJLX", 105}, {u"STORENO", 20}, {u"STORENO2", 21}, {u"STATE", 0}})
            head.FieldByName(field).SetAsInteger(value);
        head.FieldByName(u"DJBH").SetAsString(QStringLiteral("M1"));
        head.Post();
        lines.Append();
        // The line repeats the header's CORPNO, DJLX and DJBH, and its ITEMNO numbers it within
        // the document. Change one of these here and the header above needs the same change.
        for (const auto &[field, value] : {std::pair{u"CORPNO", 2}, {u"DJLX", 105}, {u"ITEMNO", 1}, {u"UNIT_TAX", 1}})
            lines.FieldByName(field).SetAsInteger(value);
        lines.FieldByName(u"DJBH").SetAsString(QStringLiteral("M1"));
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("A"));
        lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(1));
        lines.Post();
        // Header and line travel in one call, so the reply answers for the whole move. After a
        // refusal the count of ykd_order in state() must still be 0.
        return apply({{QStringLiteral("YKD_ORDER"), &head}, {QStringLiteral("YKD_ITEM"), &lines}}, client);
    }
};

// A clerk saves, changes and posts goods documents only in the stores
// the staff window granted him; the holder of the right to use every
// store and user 1 work in all of them. Each case in turn, with what the
// database then holds.
TEST_F(GrantedStoresTest, AClerkSavesAndPostsOnlyInTheStoresGrantedToHim)
{
    auto clerk = logon(9);
    auto allStores = logon(15);
    auto admin = logon(1);
    // The clerk could not create a receipt in store 21 himself, so user 15 enters B1 for 5 pieces
    // there. The later cases that post it and take it back depend on it, hence the ASSERTs:
    // without B1 the expected states below would all be wrong.
    MessageReader saved = saveReceipt(QStringLiteral("B1"), 5, allStores.get(), 2, 21);
    ASSERT_EQ(saved.code(), 0) << errorText(saved).toStdString();
    ASSERT_EQ(state(), QStringLiteral("B1:21:0 | 0"));

    // One text serves all the refused cases because each of them fails on store 21, the store
    // named in it.
    const QString refusal = QStringLiteral("对不起，您没有库房“二门店”的使用权限");
    // The cases run in order on one database, so each "after" builds on the one before and a
    // refused case repeats it unchanged. The stock can be followed through: A1 posted gives 20:3,
    // B1 posted adds 21:5, and U1 with 2 more pieces makes 21:7. Inserting or reordering a case
    // means recomputing the states after it.
    const struct {
        const char *what;
        // Held as a function so that the request goes out inside the loop, after the states of the
        // earlier cases were checked, and not while the table is being built.
        std::function<MessageReader()> send;
        bool refused;
        const char *after;
    } cases[] = {
        {"the clerk saves in his store", [&] { return saveReceipt(QStringLiteral("A1"), 3, clerk.get(), 2, 20); },
         false, "A1:20:0 B1:21:0 | 0"},
        {"the clerk saves in a store not granted",
         [&] { return saveReceipt(QStringLiteral("C1"), 3, clerk.get(), 2, 21); }, true, "A1:20:0 B1:21:0 | 0"},
        {"the clerk moves his receipt to that store",
         [&] {
             return save(
                 QStringLiteral("BSCARGO"), QStringLiteral("corpno = 2 AND djbh = 'A1'"),
                 [](ClientDataSet &head) {
                     // A1 lies in store 20, which the clerk may use, and the edit changes nothing
                     // but the store. The refusal therefore has to come from the value being
                     // written, not from the store the receipt is in now.
                     head.Edit();
                     head.FieldByName(u"STORENO").SetAsInteger(21);
                     head.Post();
                 },
                 clerk.get());
         },
         true, "A1:20:0 B1:21:0 | 0"},
        {"the clerk posts in his store", [&] { return post(QStringLiteral("A1"), 1, clerk.get(), 2); }, false,
         "A1:20:1 B1:21:0 | 0 | 20:3"},
        {"the clerk posts another's receipt in a store not granted",
         [&] { return post(QStringLiteral("B1"), 1, clerk.get(), 2); }, true, "A1:20:1 B1:21:0 | 0 | 20:3"},
        {"the clerk moves goods into a store not granted", [&] { return saveMove(clerk.get()); }, true,
         "A1:20:1 B1:21:0 | 0 | 20:3"},
        {"the holder of every store's right posts there",
         [&] { return post(QStringLiteral("B1"), 1, allStores.get(), 2); }, false, "A1:20:1 B1:21:1 | 0 | 20:3 21:5"},
        {"the clerk takes that posting back", [&] { return post(QStringLiteral("B1"), -1, clerk.get(), 2); }, true,
         "A1:20:1 B1:21:1 | 0 | 20:3 21:5"},
        {"user 1 saves and posts there",
         [&] {
             // If the save fails its own reply is returned, so the loop reports that error and not
             // a later one about posting a receipt that does not exist.
             MessageReader r = saveReceipt(QStringLiteral("U1"), 2, admin.get(), 2, 21);
             return r.code() != 0 ? r : post(QStringLiteral("U1"), 1, admin.get(), 2);
         },
         false, "A1:20:1 B1:21:1 U1:21:1 | 0 | 20:3 21:7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MessageReader r = c.send();
        // A refusal is checked by its text as well as its code, since a request that failed for
        // some other reason would also give a code other than 0.
        if (c.refused) {
            EXPECT_NE(r.code(), 0);
            EXPECT_EQ(errorText(r), refusal);
        } else {
            EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
        }
        // Compared after both outcomes, so a refused request that still left a row, a changed
        // store or some stock behind fails here.
        EXPECT_EQ(state(), QString::fromUtf8(c.after));
    }
}

// Whether another user may use every store, and which stores he was
// granted, a clerk cannot ask of the routines behind the store checks; of
// his own stores he can, user 1 of anybody's. The refusals of the checks
// themselves are those of the test above.
TEST_F(GrantedStoresTest, AClerkAsksOnlyAboutHisOwnStores)
{
    // B1 is put into store 21 straight through the fixture, because the questions about posting
    // need a document whose store clerk 13 was not granted.
    sql("INSERT INTO bscargo (corpno, djlx, djbh, storeno) VALUES (2, 96, 'B1', 21)");
    auto clerk = logon(13);
    auto admin = logon(1);
    // Two different refusals are told apart below: the first says that the asker may not ask about
    // that user at all, the second is the ordinary answer that the user in question lacks the
    // store.
    const QString refused = QStringLiteral("对不起，您没有查看其他人员可使用库房的权限");
    const QString notGranted = QStringLiteral("对不起，您没有库房“二门店”的使用权限");
    // The answer, "ok" for none, or the refusal.
    const auto ask = [&](const char *query, WireTestClient *client) {
        // Error text and returned value both come back as one plain string, so the table can
        // compare them alike. It does not show which of the two ways an answer arrived.
        MessageReader r = call(
            CMD_GET_SQLFIELD,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addLongText(QString::fromUtf8(query));
                // The field name asked for has to match the alias in the query, which is why every
                // query in the table ends its expression with AS N.
                w.addShortText(QStringLiteral("N"));
                w.addInt32(1);
            },
            client);
        if (r.code() != 0)
            return errorText(r);
        const Variant v = readVariant(r);
        // An empty value means that there is no objection to the store. Turning it into "ok" keeps
        // it distinct from the two refusal texts in a failure message.
        return v.toString().isEmpty() ? QStringLiteral("ok") : v.toString();
    };
    // The question about user 15 and store 21 appears twice, refused to clerk 13 and answered "ok"
    // to user 1, so the result turns on who asks. Asking about user 9 and store 20 is refused to
    // the clerk too, although that store is granted: even a favourable answer about somebody else
    // is withheld.
    const struct {
        const char *what;
        const char *query;
        WireTestClient *client;
        QString answer;
    } cases[] = {
        {"whether the holder of every store's right may use a store", "SELECT qov_store_refusal(15, 2, 21) AS N",
         clerk.get(), refused},
        {"whether a clerk was granted a store", "SELECT qov_store_refusal(9, 2, 20) AS N", clerk.get(), refused},
        {"whether another may post a document in its store",
         "SELECT qov_posting_stores('bscargo', 2, 96, 'B1', 15)::text AS N", clerk.get(), refused},
        {"his own store", "SELECT qov_store_refusal(13, 2, 21) AS N", clerk.get(), notGranted},
        {"his own posting", "SELECT qov_posting_stores('bscargo', 2, 96, 'B1', 13)::text AS N", clerk.get(),
         notGranted},
        {"user 1 of another", "SELECT qov_store_refusal(15, 2, 21) AS N", admin.get(), QStringLiteral("ok")},
        {"user 1 of a clerk's store", "SELECT qov_store_refusal(9, 2, 21) AS N", admin.get(), notGranted},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ask(c.query, c.client), c.answer) << c.what;
}

// One table holds the documents of several windows, each window's rights
// its own module's: a clerk who may write receipts, purchase orders,
// supplier payments and count sheets writes no delivery, sales order,
// customer receipt or stock-taking of his company, however he sends it;
// whoever holds their windows' rights does.
TEST_F(SessionWritesTest, ADocumentIsWrittenOnlyWithTheRightsOfItsOwnType)
{
    // The cross join of modules and items gives clerk 9 3 x 4 = 12 rights and user 13 4 x 4 = 16,
    // so each of them can add, change and delete in his own windows. User 13 also needs store 20,
    // or his delivery would fail on the store and not show anything about the rights. The
    // documents entered here are all of types that clerk 9 holds no module for.
    sql("INSERT INTO rightsitm (userid, id, item_id) SELECT 9, m, i FROM unnest(ARRAY[89, 106, 172]) m,"
        " unnest(ARRAY[-1, 1, 2, 3]) i;"
        "INSERT INTO rightsitm (userid, id, item_id) SELECT 13, m, i FROM unnest(ARRAY[92, 98, 107, 123]) m,"
        " unnest(ARRAY[-1, 1, 2, 3]) i;"
        "INSERT INTO user_store (user_id, storeno, corpno) VALUES (13, 20, 2);"
        "INSERT INTO bscargo (corpno, djlx, djbh, custno, storeno) VALUES (2, 98, 'D1', 6, 20);"
        "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, quantity, price, amount)"
        " VALUES (2, 98, 'D1', 1, 'A', 2, 50, 100);"
        "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (2, 92, 'O1', 6);"
        "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity, price, amount)"
        " VALUES (2, 92, 'O1', 1, 'A', 2, 50, 100);"
        "INSERT INTO sfk_order (corpno, djlx, djbh, custno, subtotal) VALUES (2, 107, 'P1', 6, 100);"
        "INSERT INTO pdd_order (corpno, djlx, djbh, storeno) VALUES (2, 123, 'K1', 20);"
        "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, quantity) VALUES (2, 123, 'K1', 1, 'A', 5)");
    auto clerk = logon(9);
    auto holder = logon(13);
    // R9 is the clerk's own receipt of type 96, in the same table as delivery D1 of type 98. It
    // serves below both as a row he may change and as one he tries to turn into a delivery.
    enterReceipt(QStringLiteral("R9"), 1, clerk.get(), 2);
    // Company 2's documents: type, number and what each line holds.
    const auto documents = [&] {
        // In SQL a NULL price would make the whole line text NULL and string_agg would skip it, so
        // the inner COALESCE shows such a line with price 0. The outer one does the same for a
        // document without lines, which would otherwise drop out of the list.
        return text(QStringLiteral(
            "SELECT concat_ws(' | ',"
            " (SELECT string_agg(h.djlx || h.djbh || ':' || COALESCE((SELECT string_agg(COALESCE(l.price, 0)::float8 "
            "|| 'x'"
            "  || l.quantity::float8, ',') FROM bscitems l WHERE l.corpno = h.corpno AND l.djlx = h.djlx"
            "  AND l.djbh = h.djbh), ''), ' ' ORDER BY h.djbh) FROM bscargo h WHERE h.corpno = 2),"
            " (SELECT string_agg(djlx || djbh || ':' || price::float8, ' ' ORDER BY djbh) FROM orderitm),"
            " (SELECT string_agg(djlx || djbh || ':' || subtotal::float8, ' ' ORDER BY djbh) FROM sfk_order),"
            " (SELECT string_agg(djlx || djbh, ' ' ORDER BY djbh) FROM pdd_order),"
            " (SELECT string_agg(djlx || djbh || ':' || quantity::float8, ' ' ORDER BY djbh) FROM pdd_item))"));
    };
    // Read "98D1:50x2" as type 98, number D1, one line at price 50 for 2 pieces; R9 shows price 0
    // for 1 piece. The parts after it are the order line, the payment, the count sheet and its
    // line.
    const std::string before = "98D1:50x2 96R9:0x1 | 92O1:50 | 107P1:100 | 123K1 | 123K1:5";
    ASSERT_EQ(documents().toStdString(), before);
    // A delivery saved as the delivery window saves it.
    const auto saveDelivery = [&](WireTestClient *client) {
        // Builds delivery D2 with a single line, 1 piece of A at 30, which appears in documents()
        // as "98D2:30x1" once it is written. Clerk and holder send exactly the same data, so the
        // rights of the session are the one difference between the refusal and the success.
        ClientDataSet head, lines;
        load(head, QStringLiteral("SELECT * FROM bscargo WHERE 1=0"), client);
        load(lines, QStringLiteral("SELECT * FROM bscitems WHERE 1=0"), client);
        head.Append();
        for (const auto &[field, value] : {std::pair{u"CORPNO", 2}, {u"DJLX", 98}, {u"CUSTNO", 6}, {u"STORENO", 20}})
            head.FieldByName(field).SetAsInteger(value);
        // The state and the marks that postings compute are sent as 0. A value other than 0 could
        // be refused for that reason, as P2 = 1 is in SettledAndCompletedMarksAreThePostingsAlone,
        // and would hide the check on rights.
        for (const char16_t *zero : {u"STATE", u"P1", u"P2", u"P3", u"CRKSL", u"SFKJE", u"SKFPJE"})
            head.FieldByName(zero).SetAsInteger(0);
        head.FieldByName(u"DJBH").SetAsString(QStringLiteral("D2"));
        head.Post();
        lines.Append();
        for (const auto &[field, value] : {std::pair{u"CORPNO", 2}, {u"DJLX", 98}, {u"ITEMNO", 1}, {u"UNIT_TAX", 1}})
            lines.FieldByName(field).SetAsInteger(value);
        lines.FieldByName(u"DJBH").SetAsString(QStringLiteral("D2"));
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("A"));
        lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(1));
        lines.FieldByName(u"PRICE").SetAsDecimal(Decimal::fromInt(30));
        lines.Post();
        return apply({{QStringLiteral("BSCARGO"), &head}, {QStringLiteral("BSCITEMS"), &lines}}, client);
    };
    // Statement and client are captured by value because the returned function outlives this
    // call's parameters; capturing them by reference would leave it with dangling references. The
    // statement itself is a string literal, so keeping its pointer is enough.
    const auto sent = [&](const char *statement, WireTestClient *client) -> std::function<MessageReader()> {
        return [statement, client, this] { return execSql(QString::fromUtf8(statement), client); };
    };
    WireTestClient *c = clerk.get();
    const struct {
        const char *what;
        std::function<MessageReader()> send;
        const char *refusal; // nullptr: written
    } refused[] = {
        {"a delivery saved as its window saves it", [&] { return saveDelivery(c); },
         "对不起，您没有增加批发单据的权限"},
        {"a delivery's price", sent("UPDATE bscitems SET price = 0.01 WHERE djlx = 98", c),
         "对不起，您没有修改批发单据明细的权限"},
        {"a delivery's price by a merge",
         sent("MERGE INTO bscitems t USING (SELECT 1 AS x) s ON t.djlx = 98 WHEN MATCHED THEN UPDATE SET price = 0.01",
              c),
         "对不起，您没有修改批发单据明细的权限"},
        {"a delivery deleted", sent("DELETE FROM bscargo WHERE djlx = 98", c), "对不起，您没有删除批发单据的权限"},
        {"a receipt made a delivery", sent("UPDATE bscargo SET djlx = 98 WHERE djbh = 'R9'", c),
         "对不起，您没有修改批发单据的权限"},
        {"a line moved into a delivery",
         sent("UPDATE bscitems SET djlx = 98, djbh = 'D1', itemno = 2 WHERE djbh = 'R9'", c),
         "对不起，您没有修改批发单据明细的权限"},
        {"a sales order's price", sent("UPDATE orderitm SET price = 0.01", c), "对不起，您没有修改采购单据明细的权限"},
        {"a customer receipt's amount", sent("UPDATE sfk_order SET subtotal = 1", c),
         "对不起，您没有修改收付款单的权限"},
        {"a stock-taking's counts", sent("UPDATE pdd_item SET quantity = 999", c),
         "对不起，您没有修改盘点单明细的权限"},
        {"a stock-taking deleted", sent("DELETE FROM pdd_order", c), "对不起，您没有删除盘点单的权限"},
    };
    // Each reply is followed by a comparison with the starting state, so a statement that reports
    // an error after changing something is caught at the case that did it.
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        MessageReader reply = r.send();
        EXPECT_NE(reply.code(), 0);
        EXPECT_EQ(errorText(reply).toStdString(), r.refusal);
        EXPECT_EQ(documents().toStdString(), before);
    }

    // His own receipt he changes; the windows' holders change theirs.
    MessageReader own = execSql(QStringLiteral("UPDATE bscitems SET price = 11 WHERE djbh = 'R9'"), c);
    EXPECT_EQ(own.code(), 0) << errorText(own).toStdString();
    WireTestClient *h = holder.get();
    // The lambda is wrapped in std::function explicitly because sent() returns that type, and a
    // braced list needs one element type for the loop. The writes mirror some of those refused to
    // the clerk, now sent by the user who holds modules 92, 98, 107 and 123.
    for (const auto &send : {std::function<MessageReader()>([&] { return saveDelivery(h); }),
                             sent("UPDATE bscitems SET price = 40 WHERE djlx = 98 AND djbh = 'D1'", h),
                             sent("UPDATE orderitm SET price = 40", h), sent("UPDATE sfk_order SET subtotal = 40", h),
                             sent("UPDATE pdd_item SET quantity = 4", h)}) {
        MessageReader reply = send();
        EXPECT_EQ(reply.code(), 0) << errorText(reply).toStdString();
    }
    // Against the starting state, D1 goes from 50 to 40, D2 is new at 30, R9 has the clerk's price
    // of 11, the order and the payment stand at 40, and the counted quantity falls from 5 to 4. D2
    // keeps 30 because the price change names D1.
    EXPECT_EQ(documents().toStdString(), "98D1:40x2 98D2:30x1 96R9:11x1 | 92O1:40 | 107P1:40 | 123K1 | 123K1:4");
    // The deletion comes after the comparison, since it takes away the count sheet that the
    // expected text still lists.
    MessageReader gone = execSql(QStringLiteral("DELETE FROM pdd_order WHERE djbh = 'K1'"), h);
    EXPECT_EQ(gone.code(), 0) << errorText(gone).toStdString();
}

// Each write takes the item its window checks before it, and no other item
// of the window: one who may post and take back receipts, and holds the
// line-deleting item no window tests, changes no receipt and deletes no
// line; one who may edit suppliers stops none. Posting needs no write of
// his own, and the edit and stop items write what their windows write.
TEST_F(SessionWritesTest, AWriteTakesTheItemItsWindowChecksAndNoOtherItemOfTheWindow)
{
    // User 15 holds 4, 5 and 6 of module 96 but not 2, and 2 and 7 of module 68 but not 8. Those
    // two gaps are what the refusals rest on, and they are filled further down. Store 20 is
    // granted so that posting W1 cannot fail on the store.
    sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (15, '二公司审核', 2, -1);"
        "INSERT INTO rightsitm (userid, id, item_id) VALUES (15, 96, -1), (15, 96, 4), (15, 96, 5), (15, 96, 6),"
        " (15, 68, -1), (15, 68, 2), (15, 68, 7);"
        "INSERT INTO user_store (user_id, storeno, corpno) VALUES (15, 20, 2)");
    passwordStore()->SetHash(15, PasswordHash::hash(QStringLiteral("secret")));
    // User 15 has no item for adding receipts, so clerk 9 enters both. W1 is kept for the posting
    // and W2 for the edits, so neither disturbs the other.
    auto entering = logon(9);
    enterReceipt(QStringLiteral("W1"), 3, entering.get(), 2);
    enterReceipt(QStringLiteral("W2"), 4, entering.get(), 2);
    auto clerk = logon(15);
    WireTestClient *c = clerk.get();
    // Gives number, state, total and number of lines per receipt, then the state of supplier 5. W1
    // with 3 pieces reads "W1,0,30,1" and W2 with 4 reads "W2,0,40,1".
    const auto state = [&] {
        return text(QStringLiteral(
            "SELECT concat_ws(' | ',"
            " (SELECT string_agg(concat_ws(',', h.djbh, h.state, h.subtotal::float8, (SELECT count(*) FROM bscitems l"
            "  WHERE l.corpno = h.corpno AND l.djlx = h.djlx AND l.djbh = h.djbh)), ';' ORDER BY h.djbh)"
            "  FROM bscargo h WHERE h.corpno = 2),"
            " (SELECT state FROM kesh WHERE corpno = 2 AND custno = 5))"));
    };
    ASSERT_EQ(state().toStdString(), "W1,0,30,1;W2,0,40,1 | 0");
    // The same table is sent twice, before and after the missing items are granted. The refused
    // round must leave nothing behind, or the second round would start from different rows.
    const struct {
        const char *what;
        std::function<MessageReader()> send;
        const char *refusal;
    } writes[] = {
        {"a receipt's total as the receipt window saves an edit",
         [&] {
             return save(
                 QStringLiteral("BSCARGO"), QStringLiteral("DJBH = 'W2'"),
                 [](ClientDataSet &rows) {
                     rows.Edit();
                     // A total of 1 differs from the 40 that W2 was entered with, so the final
                     // state shows whether the edit was written.
                     rows.FieldByName(u"SUBTOTAL").SetAsDecimal(Decimal::fromInt(1));
                     rows.Post();
                 },
                 c);
         },
         "对不起，您没有修改批发单据的权限"},
        {"a receipt's line deleted as the receipt window saves it",
         [&] {
             return save(
                 QStringLiteral("BSCITEMS"), QStringLiteral("DJBH = 'W2'"),
                 [](ClientDataSet &rows) {
                     // W2 has one line, so deleting the first row leaves the count at 0 in the
                     // state compared at the end.
                     rows.First();
                     rows.Delete();
                 },
                 c);
         },
         "对不起，您没有删除批发单据明细的权限"},
        {"a supplier stopped as the supplier window stops it",
         [&] {
             return save(
                 QStringLiteral("KESH"), QStringLiteral("CORPNO = 2 AND CUSTNO = 5"),
                 [](ClientDataSet &rows) {
                     rows.Edit();
                     rows.FieldByName(u"STATE").SetAsInteger(1);
                     rows.Post();
                 },
                 c);
         },
         "对不起，您没有修改供应商的停用状态的权限"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.what);
        MessageReader reply = w.send();
        EXPECT_NE(reply.code(), 0);
        EXPECT_EQ(errorText(reply).toStdString(), w.refusal);
    }
    // Checked once after the three refusals; the receipts and the supplier must be as they were
    // entered.
    EXPECT_EQ(state().toStdString(), "W1,0,30,1;W2,0,40,1 | 0");

    // Has to come before item 2 is granted: W1's state changes to 1 while the user still may not
    // change a receipt himself, which shows that posting asks for its own item and no more.
    MessageReader posted = post(QStringLiteral("W1"), 1, c, 2);
    EXPECT_EQ(posted.code(), 0) << errorText(posted).toStdString();
    // The items are added while the session stays logged on, and the second round uses that same
    // session. The writes can succeed only if rights are looked up when the write happens and not
    // kept from the logon.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (15, 96, 2), (15, 68, 8)");
    for (const auto &w : writes) {
        SCOPED_TRACE(w.what);
        MessageReader reply = w.send();
        EXPECT_EQ(reply.code(), 0) << errorText(reply).toStdString();
    }
    // W1 was posted and keeps its 30 and its line, W2 has the total 1 and no line left, and
    // supplier 5 is stopped.
    EXPECT_EQ(state().toStdString(), "W1,1,30,1;W2,0,1,0 | 1");
}

// Tables that hold the rows of several windows' items, told apart by a
// kind column (colours, sizes and styles; supplier and customer
// categories), and the till's bills, which only the till's own item
// changes: a clerk holding another item is refused, as the row was and as
// it is written, and the holder of the row's own item writes it.
TEST_F(SessionWritesTest, EachKindOfRowTakesItsOwnItemOfTheWindowThatWritesIt)
{
    // The rows cover one of each kind: type 0, 1 and 2 in vq_set for a style, a colour and a size,
    // and cust_type 0 and 2 in custcat for a supplier and a customer category. User 16 starts
    // without rights, which the loop hands out case by case.
    sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (16, '二公司资料员', 2, -1);"
        "INSERT INTO vq_set (id, type, name, idno, is_used, dataindex) VALUES ('K1', 0, '款一', '', 1, 0),"
        " ('红', 1, NULL, 'R', 1, 0), ('XL', 2, NULL, 'X', 1, 1);"
        "INSERT INTO custcat (catno, description, up_no, treeno, cust_type) VALUES (5, '供应商类', -1, 1, 0),"
        " (6, '客户类', -1, 1, 2);"
        "INSERT INTO lsd_order (corpno, djlx, djbh, storeno, subtotal, quantity) VALUES (2, 125, 'L1', 20, 10, 1)");
    passwordStore()->SetHash(16, PasswordHash::hash(QStringLiteral("secret")));
    // Lists the columns that the cases change, with the kind of row among them, so that a colour
    // turned into a size shows up even though its id stays the same.
    const auto state = [&] {
        return text(QStringLiteral(
            "SELECT concat_ws(' | ', (SELECT string_agg(concat_ws(',', id, type, idno), ';' ORDER BY type, id)"
            " FROM vq_set), (SELECT string_agg(concat_ws(',', catno, description, cust_type), ';' ORDER BY catno)"
            " FROM custcat WHERE catno > 0), (SELECT subtotal::float8 FROM lsd_order WHERE djbh = 'L1'))"));
    };
    const struct {
        const char *what;
        // Pairs of module and item that the user holds at the first attempt. They are near misses:
        // the same window's item for another kind of row, or another window's item for the same
        // table.
        std::vector<std::pair<int, int>> held;
        const char *statement;
        const char *refusal;
        std::pair<int, int> own; // the row's own item, which then writes it
    } cases[] = {
        {"a colour added by the holder of the sizes",
         {{265, 3}},
         "INSERT INTO vq_set (id, type, idno, is_used) VALUES ('蓝', 1, 'B', 1)",
         "对不起，您没有增加款式、颜色、尺码的权限",
         {265, 2}},
        {"a size's code changed by the holder of the colours",
         {{265, 2}},
         "UPDATE vq_set SET idno = 'XX' WHERE type = 2 AND id = 'XL'",
         "对不起，您没有修改款式、颜色、尺码的权限",
         {265, 3}},
        {"a colour made a size by the holder of the sizes",
         {{265, 3}},
         "UPDATE vq_set SET type = 2 WHERE type = 1 AND id = '红'",
         "对不起，您没有修改款式、颜色、尺码的权限",
         {265, 2}},
        {"a size deleted by the holder of the colours",
         {{265, 2}},
         "DELETE FROM vq_set WHERE type = 2",
         "对不起，您没有删除款式、颜色、尺码的权限",
         {265, 3}},
        {"a style changed by the holder of the colours and sizes",
         {{265, 2}, {265, 3}},
         "UPDATE vq_set SET idno = 'K' WHERE type = 0",
         "对不起，您没有修改款式、颜色、尺码的权限",
         {262, 2}},
        {"a supplier category added by the holder of the customer categories",
         {{178, 4}},
         "INSERT INTO custcat (catno, description, up_no, treeno, cust_type) VALUES (7, '新供应商类', -1, 1, 0)",
         "对不起，您没有增加往来单位分类的权限",
         {68, 4}},
        {"a customer category renamed by the holder of the supplier categories",
         {{68, 5}},
         "UPDATE custcat SET description = '大客户' WHERE catno = 6",
         "对不起，您没有修改往来单位分类的权限",
         {178, 5}},
        {"a customer category deleted by the holder of the supplier categories",
         {{68, 6}},
         "DELETE FROM custcat WHERE catno = 6",
         "对不起，您没有删除往来单位分类的权限",
         {178, 6}},
        {"a till bill's amount changed by the holder of the back office's posting items",
         {{125, 12}, {125, 13}},
         "UPDATE lsd_order SET subtotal = 1 WHERE djbh = 'L1'",
         "对不起，您没有修改零售单的权限",
         {125, 1}},
    };
    // The rows written by one case stay for the next. The third case makes 红 a size, so the fourth
    // deletes it together with XL, and category 6 is first renamed and then deleted. The order of
    // the cases matters for that reason.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case without rights, or the items granted for earlier cases would add up and
        // the refusals would stop coming.
        sql("DELETE FROM rightsitm WHERE userid = 16");
        // Item -1 is inserted once per pair, so a case holding {265, 2} and {265, 3} inserts (265,
        // -1) twice; ON CONFLICT DO NOTHING lets the second pass.
        for (const auto &[module, item] : c.held)
            for (int i : {-1, item})
                db().ExecuteSql(QStringLiteral("INSERT INTO rightsitm (userid, id, item_id) VALUES (16, %1, %2)"
                                               " ON CONFLICT DO NOTHING")
                                    .arg(module)
                                    .arg(i));
        // Read anew in each case, because the successful write of the case before has already
        // changed the rows.
        const QString before = state();
        auto clerk = logon(16);
        MessageReader refused = execSql(QString::fromUtf8(c.statement), clerk.get());
        EXPECT_NE(refused.code(), 0);
        EXPECT_EQ(errorText(refused).toStdString(), c.refusal);
        EXPECT_EQ(state(), before);
        // The row's own item is added to those already held and does not replace them. The colour
        // made a size needs this: the row is a colour before and a size after, and by now the user
        // holds both 265,2 and 265,3.
        for (int i : {-1, c.own.second})
            db().ExecuteSql(QStringLiteral("INSERT INTO rightsitm (userid, id, item_id) VALUES (16, %1, %2)"
                                           " ON CONFLICT DO NOTHING")
                                .arg(c.own.first)
                                .arg(i));
        MessageReader done = execSql(QString::fromUtf8(c.statement), clerk.get());
        EXPECT_EQ(done.code(), 0) << errorText(done).toStdString();
        // A code of 0 would also come from a statement that matched no row, so the rows must
        // really have changed.
        EXPECT_NE(state(), before);
    }
}

// A member card's number and type stay once a till bill names the card,
// and its number once its ledger does, as the card window keeps them:
// the bills and the card's movements would lose their card.
TEST_F(SessionWritesTest, AMemberCardKeepsItsNumberAndTypeOnceBillsOrItsMovementsNameIt)
{
    // Sets up three situations: V1 is named by a bill, V2 by a ledger row, and V3 by neither. The
    // bill belongs to company 1 and writes the number as 'v1', so the check has to look beyond the
    // clerk's company and ignore case. Type 2 is created so that a change of type has an existing
    // type to go to.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (13, 126, -1), (13, 126, 1), (13, 126, 2);"
        "INSERT INTO vip_type (corpno, type_no, type_name, type_att) VALUES (0, 2, '折扣卡', 0);"
        "INSERT INTO vip (corpno, djbh, djlx, vip_type, name, state, subtotal, hyjf) VALUES"
        " (0, 'V3', 126, 1, '会员丙', 0, 0, 0);"
        "INSERT INTO lsd_order (corpno, djlx, djbh, storeno, vipno, subtotal, quantity) VALUES"
        " (1, 125, 'L1', 10, 'v1', 10, 1);"
        "INSERT INTO vip_item (corpno, djbh, itemno, type, xfje, xfjf) VALUES (0, 'V2', 1, 1, 100, 0)");
    auto clerk = logon(13);
    const std::string kept = "您这张会员卡已经发生业务，会员卡号和会员卡类别将不能修改";
    // V1 keeps number and type but may change its name, V2 keeps its number but may change its
    // type, and V3 may change both. The refused renames leave V1 and V2 under their old numbers,
    // which the cases after them rely on.
    const struct {
        const char *what;
        const char *statement;
        std::string refusal; // empty: done
    } cases[] = {
        {"the number of a card another company's bill names", "UPDATE vip SET djbh = 'V9' WHERE djbh = 'V1'", kept},
        {"the type of a card a bill names", "UPDATE vip SET vip_type = 2 WHERE djbh = 'V1'", kept},
        {"the holder's name of a card a bill names", "UPDATE vip SET name = '会员甲甲' WHERE djbh = 'V1'", {}},
        {"the number of a card its movements name", "UPDATE vip SET djbh = 'V8' WHERE djbh = 'V2'",
         "对不起，这张会员卡已经有充值或积分记录，不能修改卡号"},
        {"the type of a card only its movements name", "UPDATE vip SET vip_type = 2 WHERE djbh = 'V2'", {}},
        {"the number and type of a card nothing names",
         "UPDATE vip SET djbh = 'V7', vip_type = 2 WHERE djbh = 'V3'",
         {}},
    };
    const auto cards = [&] {
        return text(
            QStringLiteral("SELECT string_agg(concat_ws(',', djbh, vip_type, name), ';' ORDER BY djbh) FROM vip"));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken per case, since the accepted changes stay in the table and alter the list for the
        // cases that follow.
        const QString before = cards();
        MessageReader r = execSql(QString::fromUtf8(c.statement), clerk.get());
        if (c.refusal.empty()) {
            EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
            EXPECT_NE(cards(), before);
        } else {
            EXPECT_NE(r.code(), 0);
            EXPECT_EQ(errorText(r).toStdString(), c.refusal);
            EXPECT_EQ(cards(), before);
        }
    }
}

// A card's check code, written on the card beside its number, is read by
// no session however the statement names it: a clerk who read it would
// forge the card and pay from its balance. The database compares it for
// whoever may use the till (125) and tells who may write cards (126,4)
// whether a code is taken; each comparison takes its while.
TEST_F(SessionWritesTest, AMemberCardsCheckCodeIsComparedByTheDatabaseAndReadByNoSession)
{
    // Gives V1 a code and leaves V2 as it was. User 8 gets the till's rights and user 14 the item
    // for writing cards, while clerk 13 gets neither, so the sessions below differ in what they
    // may ask about a code.
    sql("UPDATE vip SET bwtcy3 = '314159' WHERE djbh = 'V1';"
        "INSERT INTO rightsitm (userid, id, item_id) VALUES (8, 125, -1), (8, 125, 1), (14, 126, 4)");
    auto clerk = logon(13);
    auto till = logon(8);
    auto cards = logon(14);
    auto one = logon(1);
    // The answer's one value, or the refusal.
    const auto ask = [&](const char *query, WireTestClient *client) {
        // Opens the query as a data set, as a window would, and returns the first field of the
        // first row, or an empty string when there is no row. The "refused " prefix keeps an error
        // from being mistaken for a value that was read.
        MessageReader r = call(
            CMD_OPEN_DATASET,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addLongText(QString::fromUtf8(query));
                w.addUInt16(0xFFFF);
                w.addInt32(-1);
            },
            client);
        if (r.code() != 0)
            return QStringLiteral("refused ") + errorText(r);
        ClientDataSet rows;
        rows.LoadFromStream(r.readBlock());
        return rows.IsEmpty() ? QString() : rows.Fields(0).AsString();
    };
    // Naming the column is only the plainest way. The others reach it through a star, a whole row
    // turned to JSON, a RETURNING clause or a star inside a WITH. The two that filter by the code
    // return just the card number, but would still tell whether a guess or a first digit is right.
    const char *const reads[] = {
        "SELECT bwtcy3 FROM vip WHERE djbh = 'V1'",
        "SELECT * FROM vip WHERE djbh = 'V1'",
        "SELECT v.* FROM vip v WHERE djbh = 'V1'",
        "SELECT to_jsonb(v)::text FROM vip v WHERE djbh = 'V1'",
        "SELECT djbh FROM vip WHERE bwtcy3 = '314159'",
        "SELECT djbh FROM vip WHERE bwtcy3 LIKE '3%' ORDER BY 1",
        "UPDATE vip SET name = name WHERE djbh = 'V1' RETURNING bwtcy3",
        "WITH c AS (SELECT * FROM vip) SELECT count(*) FROM c",
    };
    for (const char *read : reads) {
        // All 8 statements go through 3 sessions, including the one that may write cards and user
        // 1, so no right opens the column. The text of the refusal is searched too, because an
        // error message that quoted the code would give it away just as well.
        for (WireTestClient *client : {clerk.get(), cards.get(), one.get()}) {
            const QString answer = ask(read, client);
            EXPECT_TRUE(answer.startsWith(QStringLiteral("refused"))) << read << ": " << answer.toStdString();
            EXPECT_FALSE(answer.contains(QStringLiteral("314159"))) << read;
        }
    }
    // What the windows read of the cards they still read.
    EXPECT_EQ(ask("SELECT name FROM vip WHERE djbh = 'v1'", clerk.get()), QStringLiteral("会员甲"));
    // Counting rows names no column and so still works, unlike the count over SELECT * in the list
    // above. The two cards are V1 and V2.
    EXPECT_EQ(ask("SELECT count(*) FROM vip", clerk.get()), QStringLiteral("2"));

    const QString notWriter = QStringLiteral("refused 对不起，您没有写磁卡的权限");
    // The two routines turn a user without the right away differently: the comparison just answers
    // false, even for the correct code, so he learns nothing from it, while the question whether a
    // code is taken is refused with a message. The first case writes the number as 'v1', so the
    // card is found whatever the case.
    const struct {
        const char *what;
        const char *query;
        WireTestClient *client;
        QString answer;
    } asked[] = {
        {"the till, the card's code", "SELECT qov_card_code_matches('v1', '314159')::text", till.get(),
         QStringLiteral("true")},
        {"the till, another code", "SELECT qov_card_code_matches('V1', '314158')::text", till.get(),
         QStringLiteral("false")},
        {"the till, a card without a code", "SELECT qov_card_code_matches('V2', '')::text", till.get(),
         QStringLiteral("false")},
        {"a clerk who may not use the till", "SELECT qov_card_code_matches('V1', '314159')::text", clerk.get(),
         QStringLiteral("false")},
        {"user 1", "SELECT qov_card_code_matches('V1', '314159')::text", one.get(), QStringLiteral("true")},
        {"who may write cards, a code taken", "SELECT qov_card_code_taken('314159')::text", cards.get(),
         QStringLiteral("true")},
        {"who may write cards, a free code", "SELECT qov_card_code_taken('271828')::text", cards.get(),
         QStringLiteral("false")},
        {"a clerk who may not write cards", "SELECT qov_card_code_taken('314159')::text", clerk.get(), notWriter},
        {"the till", "SELECT qov_card_code_taken('314159')::text", till.get(), notWriter},
    };
    for (const auto &a : asked)
        EXPECT_EQ(ask(a.query, a.client), a.answer) << a.what;

    // Trying codes in one statement, or in two sessions at once, gets one
    // answer at a time and no sooner than a while apart.
    auto again = logon(8);
    // Started before either session asks, and read from the steady clock, which a change of the
    // system time does not move.
    const auto started = std::chrono::steady_clock::now();
    // std::launch::async puts the second session on its own thread at once. With the default
    // policy the call might wait until get(), and the two sessions would never overlap.
    auto other = std::async(std::launch::async, [&] {
        return ask("SELECT count(*) FROM generate_series(1, 3) g WHERE qov_card_code_matches('V1', g::text)",
                   again.get());
    });
    // Tries 314157, 314158 and 314159 in one statement; the last is the card's code, so the count
    // is 1. The other session tries 1, 2 and 3 and gets 0.
    EXPECT_EQ(ask("SELECT count(*) FROM generate_series(314157, 314159) g"
                  " WHERE qov_card_code_matches('V1', g::text)",
                  till.get()),
              QStringLiteral("1"));
    EXPECT_EQ(other.get(), QStringLiteral("0"));
    // Six comparisons in at least 1800 ms come to 300 ms each when they wait for one another. If
    // the two sessions were served side by side, three comparisons each could be over in about
    // half that time and the check would fail. It is a lower bound only, so a slow machine does
    // not break it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1800));
}

// What a posting puts on a document (settled, invoiced, received so far,
// complete) is the postings' alone: a document saved or changed with them
// set would carry them into its posting, where nothing pays or receives it.
TEST_F(SessionWritesTest, SettledAndCompletedMarksAreThePostingsAlone)
{
    // The clerk may add and change orders of type 89 and has one with a line of 5 pieces. With
    // those rights in place, a refusal below cannot be put down to a missing item.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 89, -1), (9, 89, 1), (9, 89, 2);"
        "INSERT INTO orders (corpno, djlx, djbh, custno) VALUES (2, 89, 'O1', 5);"
        "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity) VALUES (2, 89, 'O1', 1, 'A', 5)");
    auto clerk = logon(9);
    WireTestClient *c = clerk.get();
    enterReceipt(QStringLiteral("R9"), 1, c, 2);
    // Lists the marks of all receipts, then the order's and its line's. A receipt R8 that got
    // saved in spite of the refusal would appear as a further entry, so the comparison covers new
    // rows as well as changed ones.
    const auto marks = [&] {
        return text(QStringLiteral(
            "SELECT concat_ws(' | ', (SELECT string_agg(concat_ws(',', djbh, p1, p2, p3, crksl::float8, sfkje::float8,"
            " skfpje::float8), ' ' ORDER BY djbh) FROM bscargo), (SELECT p1 FROM orders),"
            " (SELECT crksl::float8 FROM orderitm))"));
    };
    const QString before = marks();
    // Everything starts at 0, so a mark that slipped through in a later case stands out.
    ASSERT_EQ(before, QStringLiteral("R9,0,0,0,0,0,0 | 0 | 0"));
    const std::vector<Case> cases = {
        {"a receipt saved as paid",
         [&] {
             ClientDataSet head;
             load(head, QStringLiteral("SELECT * FROM bscargo WHERE 1=0"), c);
             head.Append();
             // Of the computed fields only P2 and SFKJE are set, to 1 and 10, and the others go in
             // as 0. The refusal names P2, so the zeros beside it are not what is objected to.
             for (const auto &[field, value] : {std::pair{u"CORPNO", 2},
                                                {u"DJLX", 96},
                                                {u"CUSTNO", 5},
                                                {u"STORENO", 20},
                                                {u"STATE", 0},
                                                {u"P1", 0},
                                                {u"P2", 1},
                                                {u"P3", 0},
                                                {u"CRKSL", 0},
                                                {u"SFKJE", 10},
                                                {u"SKFPJE", 0}})
                 head.FieldByName(field).SetAsInteger(value);
             head.FieldByName(u"DJBH").SetAsString(QStringLiteral("R8"));
             head.Post();
             return apply({{QStringLiteral("BSCARGO"), &head}}, c);
         },
         "对不起，批发单据的“P2”由系统计算，不能直接写入"},
        {"a receipt made paid and invoiced",
         [&] { return execSql(QStringLiteral("UPDATE bscargo SET p2 = 1, sfkje = 10, p3 = 1, skfpje = 10"), c); },
         {}},
        {"an order made complete", [&] { return execSql(QStringLiteral("UPDATE orders SET p1 = 1"), c); }, {}},
        {"an order line made received",
         [&] { return execSql(QStringLiteral("UPDATE orderitm SET crksl = 5"), c); },
         {}},
    };
    // The cases share one starting state: as none of them may write, the marks are compared with
    // the same text after each.
    for (const Case &k : cases) {
        ExpectRefused(k);
        EXPECT_EQ(marks(), before) << k.what;
    }
}

// A retail bill's card part goes by the bill's amount, which the till
// saves as the sum of its lines: a bill whose amount is more than its lines
// pays no more from the card and earns the card no more points or spending.
TEST_F(SessionWritesTest, ACardPaysAndEarnsOnlyWhatItsBillsLinesComeTo)
{
    // User 13 gets the till's item 1 to save bills, item 12 to post them, and store 20 to sell
    // from. The card's balance of 500 is entered together with a ledger row of 500, so balance and
    // movements agree before the first sale.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (13, 125, -1), (13, 125, 1), (13, 125, 12);"
        "INSERT INTO user_store (user_id, storeno, corpno) VALUES (13, 20, 2);"
        "UPDATE corp SET fkc = 1 WHERE corpno = 2;"
        // Points: a tenth of the bill.
        "UPDATE vip_type SET jf = 1, jf_2 = 3, jf_3 = 10;"
        "INSERT INTO vip_item (corpno, djbh, itemno, type, xfje, xfjf) VALUES (0, 'V1', 1, 0, 500, 0);"
        "UPDATE vip SET subtotal = 500 WHERE djbh = 'V1'");
    auto till = logon(13);
    // Balance, points and spending, then the number of ledger rows after the space: "500|0|0 1" is
    // the untouched card with its opening entry.
    const auto card = [&] {
        return text(QStringLiteral("SELECT subtotal::float8 || '|' || hyjf::float8 || '|' || yajin::float8 || ' '"
                                   " || (SELECT count(*) FROM vip_item WHERE djbh = 'V1') FROM vip WHERE djbh = 'V1'"));
    };
    // Bill `djbh` of one piece of A for `lines`, its header saying `amount`,
    // `paid` of it from the card, saved and posted at the till.
    const auto sell = [&](const char *djbh, const char *lines, const char *amount, const char *paid) {
        for (const QString &row :
             {QStringLiteral("INSERT INTO lsd_order (corpno, djlx, djbh, storeno, vipno, subtotal, quantity, vip_xfje)"
                             " VALUES (2, 125, '%1', 20, 'V1', %2, 1, %3)")
                  .arg(QLatin1String(djbh), QLatin1String(amount), QLatin1String(paid)),
              QStringLiteral("INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, amount)"
                             " VALUES (2, 125, '%1', 1, 'A', 1, %2)")
                  .arg(QLatin1String(djbh), QLatin1String(lines))}) {
            MessageReader saved = execSql(row, till.get());
            EXPECT_EQ(saved.code(), 0) << errorText(saved).toStdString();
        }
        // The last argument is the document type, 125 for a till bill; the calls that post
        // receipts leave it out.
        return post(QString::fromLatin1(djbh), 1, till.get(), 2, 125);
    };
    ASSERT_EQ(card(), QStringLiteral("500|0|0 1"));
    // The header claims 1000 and would take the card's whole 500, while the line comes to 1.
    // Posting compares the two, refuses, and must leave the balance, the points, the ledger and
    // the bill's state as they were.
    MessageReader r = sell("L1", "1", "1000", "500");
    EXPECT_NE(r.code(), 0);
    EXPECT_EQ(errorText(r).toStdString(), "对不起，单据“L1”的明细金额合计1和单据金额1000不相等");
    EXPECT_EQ(card().toStdString(), "500|0|0 1");
    EXPECT_EQ(text(QStringLiteral("SELECT state FROM lsd_order WHERE djbh = 'L1'")), QStringLiteral("0"));

    // Here line and header agree at 100, with 30 paid from the card: the balance goes from 500 to
    // 470, a tenth of the bill gives 10 points, the spending rises by the full 100, and the
    // payment adds a second ledger row.
    r = sell("L2", "100", "100", "30");
    EXPECT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(card().toStdString(), "470|10|100 2");
}

} // namespace quendix::test
