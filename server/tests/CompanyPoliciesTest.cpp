// Each session reads and writes its login company's rows, whatever
// statement or command it sends; what is kept across companies stays.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quendix::test {

namespace {

// Checks, through sessions of users from several companies, which rows a logged-on user can read
// and change. A case logs users on, sends wire commands or SQL as each of them, and compares the
// answers with counts or texts written into its table. Writes are also judged by reading the rows
// back with text(), because a statement that reaches no row still answers code 0 and looks like
// success. Where a client argument is nullptr, the cases use the fixture's own session, which acts
// as user 7 of company 1. The cases build on the fixture's seeded users, stores and documents, and
// add rights or rows before the steps that need them.
class CompanyPoliciesTest : public SessionRightsTest
{
protected:
    // The rows a session's statement counts ("-" when refused).
    std::string count(const QString &query, WireTestClient *client)
    {
        ClientDataSet rows;
        // The query is pasted after FROM, so a caller passes a table with its WHERE, or a whole
        // subselect with an alias. The "-" of a refusal stays apart from "0", which means that the
        // statement ran and found no row.
        MessageReader r = openDataSet(QStringLiteral("SELECT count(*) AS N FROM ") + query, 0xFFFF, -1, client);
        if (r.code() != 0)
            return "-";
        rows.LoadFromStream(r.readBlock());
        return rows.FieldByName(u"N").AsString().toStdString();
    }

    bool exists(const QString &table, const QString &keys, const std::vector<Variant> &values, WireTestClient *client)
    {
        // The keys are column names separated by semicolons, and the values follow in the same
        // order: "CORPNO;CUSTNO" with 1 and 5 asks for partner 5 of company 1.
        MessageReader r = call(
            CMD_GETVALUE_IS,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addShortText(table);
                w.addShortText(keys);
                w.addVariantList(values);
            },
            client);
        // A refused command returns false just as an absent row does. Without this check an
        // EXPECT_FALSE on the result would also pass when the command itself failed.
        EXPECT_EQ(r.code(), 0);
        return r.code() == 0 && r.readByte() == 1;
    }

    // Company 1's rows that the writes below aim at, read by the owner.
    QString companyOne()
    {
        // One text stands for all the watched rows, so a single comparison shows a change in any
        // of them. In SQL, joining a NULL with || makes the whole text NULL, so deleting the last
        // supplier or customer changes it as well; only the memo, which may be NULL from the
        // start, is wrapped in COALESCE.
        return text(QStringLiteral(
            "SELECT (SELECT COALESCE(memo, '') || ',' || subtotal::float8 FROM bscargo WHERE corpno = 1 AND djbh = "
            "'R3')"
            " || ' | ' || (SELECT count(*) || ',' || sum(quantity)::float8 FROM bscitems WHERE corpno = 1)"
            " || ' | ' || (SELECT string_agg(custno || company, ',' ORDER BY custno) FROM kesh WHERE corpno = 1)"
            " || ' | ' || (SELECT string_agg(custno || company, ',' ORDER BY custno) FROM cust WHERE corpno = 1)"
            " || ' | ' || (SELECT string_agg(storeno || description, ',' ORDER BY storeno) FROM allstore"
            "              WHERE corpno = 1)"
            " || ' | ' || (SELECT count(*) FROM currents WHERE corpno = 1)"));
    }
};

// Sessions 9, 11 and 1 run the same queries side by side. The numbers for user 1 show that the
// rows exist, without which a "0" for the clerk would prove nothing.
TEST_F(CompanyPoliciesTest, ASessionReadsItsCompanysRowsAndTheHoldersOfRightFourEveryCompanys)
{
    auto two = logon(9);
    enterTwoCompanies(nullptr, two.get());
    auto all = logon(11);
    auto one = logon(1);
    struct Read {
        const char *what;
        const char *query;
        const char *clerk, *rightFour, *userOne;
    };
    // Company 1's rows as the clerk of company 2, a holder of right 4 of
    // company 2 and user 1 count them.
    const Read reads[] = {
        {"documents", "BSCARGO WHERE CORPNO = 1", "0", "2", "2"},
        {"lines", "BSCITEMS WHERE CORPNO = 1", "0", "2", "2"},
        {"stock", "CURRENTS WHERE CORPNO = 1", "0", "1", "1"},
        {"journal", "STOCK_JOURNAL WHERE STOCK_CORPNO = 1", "0", "2", "2"},
        {"suppliers", "KESH WHERE CORPNO = 1", "0", "1", "1"},
        {"customers", "CUST WHERE CORPNO = 1", "0", "1", "1"},
        {"stores", "ALLSTORE WHERE CORPNO = 1", "0", "1", "1"},
        {"users", "USERS WHERE CORPNO = 1", "0", "2", "2"},
        {"another user's rights", "RIGHTSITM WHERE USERID = 7", "0", "0", "11"},
        {"with a condition of its own", "BSCARGO WHERE CORPNO = 1 OR 1 = 1", "1", "3", "3"},
        // Company 2's own, the receiving end of the transfer included.
        {"its documents", "BSCARGO WHERE CORPNO = 2", "1", "1", "1"},
        {"the transfer's header", "FHD_ORDER WHERE DJBH = 'T1'", "1", "1", "1"},
        {"the transfer's lines", "FHD_ITEM WHERE DJBH = 'T1'", "1", "1", "1"},
        {"its stock's journal", "STOCK_JOURNAL WHERE STOCK_CORPNO = 2", "2", "2", "2"},
        {"its stock", "CURRENTS WHERE CORPNO = 2 AND QUANTITY = 7", "1", "1", "1"},
        {"its own rights", "RIGHTSITM WHERE USERID = 9", "8", "0", "8"},
        {"the company list", "CORP WHERE CORPNO IN (1, 2)", "2", "2", "2"},
        {"the system settings", "XTCS WHERE CORPNO = 0", "1", "1", "1"},
    };
    // The query that ends in OR 1 = 1 shows that the company limit is added to the statement's own
    // condition and not replaced by it: the clerk counts 1, the one document of company 2, while
    // the others count 3, which is 2 of company 1 and 1 of company 2. The rows of RIGHTSITM show
    // that right 4 does not open other users' rights, since user 11 counts 0 for both users.
    for (const Read &r : reads) {
        const QString query = QString::fromUtf8(r.query);
        EXPECT_EQ(count(query, two.get()), r.clerk) << r.what;
        EXPECT_EQ(count(query, all.get()), r.rightFour) << r.what;
        EXPECT_EQ(count(query, one.get()), r.userOne) << r.what;
    }
    // A member card issued at the head office, saved as the card window
    // saves it (naming its columns: no session reads the check code), is
    // found at the tills of every company.
    ClientDataSet cards;
    // The condition 1=0 brings the columns and no row, so the data set's change log holds just the
    // card appended below.
    load(cards, QStringLiteral("SELECT CORPNO, DJBH, NAME, STATE FROM VIP WHERE 1=0"), one.get());
    cards.Append();
    cards.FieldByName(u"CORPNO").SetAsInteger(0);
    cards.FieldByName(u"DJBH").SetAsString(QStringLiteral("V1"));
    cards.FieldByName(u"NAME").SetAsString(QStringLiteral("会员"));
    cards.FieldByName(u"STATE").SetAsInteger(0);
    cards.Post();
    // User 1 saves the card under company 0, and the session of company 2 then looks it up. The
    // ASSERT stops here on failure, because the look-up would otherwise fail for a reason that has
    // nothing to do with reading.
    MessageReader saved = apply({{QStringLiteral("VIP"), &cards}}, one.get());
    ASSERT_EQ(saved.code(), 0) << errorText(saved).toStdString();
    EXPECT_TRUE(exists(QStringLiteral("VIP"), QStringLiteral("CORPNO;DJBH"),
                       {Variant(0), Variant(QStringLiteral("V1"))}, two.get()));
    // A keyed look-up finds what a count finds.
    const std::vector<Variant> supplier{Variant(1), Variant(5)};
    // Partner 5 of company 1 is absent for the clerk and found by the holder of right 4, matching
    // the "0" and "1" of the suppliers' counts above.
    EXPECT_FALSE(exists(QStringLiteral("KESH"), QStringLiteral("CORPNO;CUSTNO"), supplier, two.get()));
    EXPECT_TRUE(exists(QStringLiteral("KESH"), QStringLiteral("CORPNO;CUSTNO"), supplier, all.get()));

    // The company transfer's store picker lists the other company's stores
    // for whoever may open that window.
    auto clerk = logon(8);
    const QString picker = QStringLiteral("ALLSTORE WHERE CORPNO=2 AND TREENO=1");
    // The same text gives 1 or 0 depending on the session, so the store of company 2 becomes
    // visible through the user's rights and not through the form of the query.
    EXPECT_EQ(count(picker, nullptr), "1");
    EXPECT_EQ(count(picker, clerk.get()), "0");

    // The logon finds the user whose rights its user takes, and his
    // rights, in another company.
    auto heir = logon(12);
    // The answer is 1 where user 1 counts 2 users of company 1 in the table above, so this
    // exception opens a single user and not the whole company.
    EXPECT_EQ(count(QStringLiteral("USERS WHERE CORPNO = 1"), heir.get()), "1");
    EXPECT_EQ(count(QStringLiteral("RIGHTSITM WHERE USERID = 8"), heir.get()), "5");
}

// Two outcomes count as kept out. PostgreSQL's row policies pass silently over existing rows that
// an UPDATE or DELETE may not touch, so such a statement answers 0 and changes nothing; a new or
// changed row that breaks a policy raises an error. Either way the rows of company 1 must read the
// same afterwards.
TEST_F(CompanyPoliciesTest, NoSessionWritesAnotherCompanysRows)
{
    // Each holds the windows' rights, so what keeps them out is the company.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 68, 1), (9, 178, -1), (9, 178, 3), (9, 56, -1),"
        " (9, 56, 2), (11, 68, -1), (11, 68, 2), (11, 96, 2)");
    auto two = logon(9);
    enterTwoCompanies(nullptr, two.get());
    auto all = logon(11);
    auto one = logon(1);
    // Taken after enterTwoCompanies, whose documents are part of the text; taken earlier, it would
    // differ from every later reading.
    const QString before = companyOne();
    // Change logs as a window of company 1 would send them.
    ClientDataSet head, lines;
    // The data sets are filled by user 1, because a session of company 2 could not load these rows
    // and would have no change to send. They are sent later by other sessions, which is how a log
    // that names another company's row reaches the server.
    load(head, QStringLiteral("SELECT * FROM BSCARGO WHERE CORPNO = 1 AND DJBH = 'R3'"), one.get());
    head.Edit();
    head.FieldByName(u"MEMO").SetAsString(QStringLiteral("改"));
    head.Post();
    load(lines, QStringLiteral("SELECT * FROM BSCITEMS WHERE CORPNO = 1 AND DJBH = 'R3'"), one.get());
    // Removes one line from the data set and records that in its change log. The table itself is
    // untouched until the log is applied.
    lines.Delete();
    const QString cleared = QStringLiteral("对不起，您不能修改其他公司的数据");
    struct Write {
        const char *what;
        WireTestClient *client;
        std::function<MessageReader(WireTestClient *)> send;
        bool refused;
    };
    // Gives back a function that sends the statement through whichever session it is handed. It
    // keeps just the pointer to the SQL text, so it must be given a string literal or other text
    // that outlives the call.
    const auto statement = [this](const char *sqlText) {
        return [this, sqlText](WireTestClient *c) { return execSql(QString::fromUtf8(sqlText), c); };
    };
    // Moving its own supplier to company 1 is refused although the old row belongs to the session,
    // because the row as changed would not. For the holder of right 4 the same UPDATE of KESH
    // finds no row, even though that user can count it: being readable does not make a row
    // writable.
    const std::vector<Write> writes = {
        {"a document's header", two.get(), statement("UPDATE BSCARGO SET MEMO = '改', SUBTOTAL = 0 WHERE CORPNO = 1"),
         false},
        {"its lines", two.get(), statement("DELETE FROM BSCITEMS WHERE CORPNO = 1"), false},
        {"supplier", two.get(), statement("UPDATE KESH SET COMPANY = '改' WHERE CORPNO = 1"), false},
        {"customer", two.get(), statement("DELETE FROM CUST WHERE CORPNO = 1"), false},
        {"store", two.get(), statement("UPDATE ALLSTORE SET DESCRIPTION = '改' WHERE CORPNO = 1"), false},
        {"a new supplier", two.get(), statement("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY) VALUES (1, 99, '新')"),
         true},
        {"moving its own to company 1", two.get(),
         statement("UPDATE KESH SET CORPNO = 1, CUSTNO = 98 WHERE CORPNO = 2"), true},
        {"a header's change log", two.get(),
         [&](WireTestClient *c) {
             return apply({{QStringLiteral("BSCARGO"), &head}}, c);
         },
         true},
        {"a line's delete log", two.get(),
         [&](WireTestClient *c) {
             return apply({{QStringLiteral("BSCITEMS"), &lines}}, c);
         },
         true},
        {"right 4 reads, not writes", all.get(), statement("UPDATE KESH SET COMPANY = '改' WHERE CORPNO = 1"), false},
        {"nor its change log", all.get(),
         [&](WireTestClient *c) {
             return apply({{QStringLiteral("BSCARGO"), &head}}, c);
         },
         true},
    };
    for (const Write &w : writes) {
        MessageReader r = w.send(w.client);
        if (w.refused) {
            EXPECT_NE(r.code(), 0) << w.what;
            const QString message = errorText(r);
            // The user must get the program's own message. PostgreSQL's text for a broken policy
            // speaks of "row-level security", so finding that phrase means the engine's error came
            // through untranslated.
            EXPECT_FALSE(message.contains(QLatin1String("row-level"))) << w.what << ": " << message.toStdString();
        } else {
            EXPECT_EQ(r.code(), 0) << w.what << ": " << errorText(r).toStdString();
        }
        // Compared after every write and not once at the end, so that a failure names the write
        // that changed the rows.
        EXPECT_EQ(companyOne().toStdString(), before.toStdString()) << w.what;
    }
    // The loop only rules out the engine's wording, so one refused insert is sent again to compare
    // the exact message.
    MessageReader r = statement("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY) VALUES (1, 99, '新')")(two.get());
    EXPECT_EQ(errorText(r).toStdString(), cleared.toStdString());

    // The same change from company 1's window goes through.
    r = apply({{QStringLiteral("BSCARGO"), &head}}, nullptr);
    ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    EXPECT_EQ(text(QStringLiteral("SELECT memo FROM bscargo WHERE corpno = 1 AND djbh = 'R3'")), QStringLiteral("改"));

    // The head office's holder of right 4, whose store and partner windows
    // offer every company, changes them.
    db().ExecuteSql(QStringLiteral(
        "INSERT INTO rightsitm (userid, id, item_id) VALUES (3, -1, 4), (3, 68, -1), (3, 68, 2), (3, 68, 7)"));
    auto office = logon(3);
    // Code 0 alone would not prove the change, since an UPDATE that reaches no row answers the
    // same. The name is therefore read back on the next line.
    EXPECT_EQ(execSql(QStringLiteral("UPDATE KESH SET COMPANY = '总部改' WHERE CORPNO = 1"), office.get()).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT company FROM kesh WHERE corpno = 1")).toStdString(), "总部改");
}

// The card types, shared by the chain, and the head office's discounts on
// them are set at the head office only; a branch's session sets its own
// discounts and reads the types as before.
TEST_F(CompanyPoliciesTest, TheCardTypesAndTheHeadOfficesDiscountsAreSetAtTheHeadOfficeOnly)
{
    // Both users get the same item of module 129, so what differs between them in the writes below
    // is where they belong and not what they may open.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (13, 129, -1), (3, 129, -1);"
        "INSERT INTO vip_type (corpno, type_no, type_name, type_att) VALUES (0, 1, '储值卡', 1);"
        "INSERT INTO viptype_sp (corpno, viptype_no, id, discount) VALUES (0, 1, 'A', 90);"
        "INSERT INTO viptype_spfl (corpno, viptype_no, catno, discount) VALUES (0, 1, -1, 90)");
    auto branch = logon(13);
    auto office = logon(3);
    // Shows the types and both kinds of discount of company 0 in one text, in the order type,
    // discount by id, discount by category. Rows of other companies are left out, so a branch's
    // own discount does not alter it.
    const auto headOffice = [this] {
        return text(QStringLiteral(
                        "SELECT (SELECT string_agg(type_no || type_name || zk_2::float8, ',' ORDER BY type_no)"
                        " FROM vip_type WHERE corpno = 0) || ' | ' || (SELECT string_agg(id || discount::float8, ',')"
                        " FROM viptype_sp WHERE corpno = 0) || ' | ' || (SELECT string_agg(catno || '/' ||"
                        " discount::float8, ',') FROM viptype_spfl WHERE corpno = 0)"))
            .toStdString();
    };
    const std::string before = headOffice();
    const std::string cleared = "对不起，您不能修改其他公司的数据";
    struct Write {
        const char *sql;
        std::string refusal; // empty: no row of the head office's is reached
    };
    // The UPDATE and DELETE statements run without error and find nothing to change, even the
    // DELETE without a condition, while each INSERT for company 0 is an error with the program's
    // message. The new keys, type 2, id B and category 5, are not in the seeded rows, so no
    // duplicate key can be what stops them.
    const Write writes[] = {
        {"UPDATE VIP_TYPE SET ZK_2 = 50 WHERE CORPNO = 0", ""},
        {"DELETE FROM VIP_TYPE", ""},
        {"INSERT INTO VIP_TYPE (CORPNO, TYPE_NO, TYPE_NAME, TYPE_ATT) VALUES (0, 2, '新卡', 0)", cleared},
        {"UPDATE VIPTYPE_SP SET DISCOUNT = 1 WHERE CORPNO = 0", ""},
        {"INSERT INTO VIPTYPE_SP (CORPNO, VIPTYPE_NO, ID, DISCOUNT) VALUES (0, 1, 'B', 1)", cleared},
        {"DELETE FROM VIPTYPE_SPFL WHERE CORPNO = 0", ""},
        {"INSERT INTO VIPTYPE_SPFL (CORPNO, VIPTYPE_NO, CATNO, DISCOUNT) VALUES (0, 1, 5, 1)", cleared},
    };
    for (const Write &w : writes) {
        MessageReader r = execSql(QString::fromUtf8(w.sql), branch.get());
        if (w.refusal.empty())
            EXPECT_EQ(r.code(), 0) << w.sql << ": " << errorText(r).toStdString();
        else
            EXPECT_EQ(errorText(r).toStdString(), w.refusal) << w.sql;
        EXPECT_EQ(headOffice(), before) << w.sql;
    }
    // The branch still counts the one card type, so the type it could neither change nor delete is
    // not hidden from it.
    EXPECT_EQ(count(QStringLiteral("VIP_TYPE WHERE CORPNO = 0"), branch.get()), "1");
    // The same type and id as the head office's row, but under company 2: both rows exist side by
    // side, told apart by the company.
    MessageReader own =
        execSql(QStringLiteral("INSERT INTO VIPTYPE_SP (CORPNO, VIPTYPE_NO, ID, DISCOUNT) VALUES (2, 1, 'A', 80)"),
                branch.get());
    EXPECT_EQ(own.code(), 0) << errorText(own).toStdString();
    // This is the first statement of the table above, now sent from the head office, where it does
    // reach the row.
    MessageReader set = execSql(QStringLiteral("UPDATE VIP_TYPE SET ZK_2 = 50 WHERE CORPNO = 0"), office.get());
    EXPECT_EQ(set.code(), 0) << errorText(set).toStdString();
    // The type's rate has become 50 and the discounts are still 90. The branch's 80 does not
    // appear, because it is stored under company 2.
    EXPECT_EQ(headOffice(), "1储值卡50 | A90 | -1/90");
}

TEST_F(CompanyPoliciesTest, ATableWithACompanyColumnAddedLaterIsKeptToEachCompany)
{
    db().ExecuteSql(QStringLiteral("CREATE TABLE later_notes (corpno integer, note text)"));
    db().ExecuteSql(QStringLiteral("INSERT INTO later_notes VALUES (1, '一'), (2, '二')"));
    // Runs after the table is created, since this call is what brings a new table with a corpno
    // column under the rule. The two rows are already there, so existing rows are covered as well
    // as later ones.
    SessionPrivileges::Apply(db());
    auto two = logon(9);
    EXPECT_EQ(count(QStringLiteral("LATER_NOTES"), two.get()), "1");
    // The answer is not looked at: the statement may well change company 2's own note. What
    // matters is that the note of company 1 is still the old one.
    execSql(QStringLiteral("UPDATE LATER_NOTES SET NOTE = '改'"), two.get());
    EXPECT_EQ(text(QStringLiteral("SELECT note FROM later_notes WHERE corpno = 1")).toStdString(), "一");
}

// A transfer between companies sends goods from a store of another company
// only for whoever may use every company's stores (the window lists no
// other company's store to anybody else): its posting moves that
// company's stock.
TEST_F(CompanyPoliciesTest, ATransferSendsFromAnotherCompanysStoreOnlyForWhoMayUseEveryStore)
{
    auto two = logon(9);
    enterTwoCompanies(nullptr, two.get());
    // Lists each store of company 2 with its quantity, in the form store:quantity, so goods moved
    // between two stores show up even when the company's total stays the same.
    const auto stockOfTwo = [this] {
        return text(QStringLiteral("SELECT string_agg(storeno || ':' || quantity::float8, ',' ORDER BY storeno)"
                                   " FROM currents WHERE corpno = 2"))
            .toStdString();
    };
    const std::string before = stockOfTwo();
    const auto transfers = [this] {
        return text(QStringLiteral("SELECT string_agg(djbh, ',' ORDER BY djbh) FROM fhd_order")).toStdString();
    };
    // User 7 of company 1 enters and posts transfers: taking company 2's
    // goods into his own store, or moving them between two other stores.
    struct Case {
        const char *what;
        const char *djbh;
        // Each pair is a company followed by a store: {2, 20} is store 20 of company 2, and {3,
        // 30} is the store inserted below for company 3.
        std::pair<int, int> from, to;
    };
    const Case cases[] = {
        {"into his own store", "T2", {2, 20}, {1, 10}},
        {"to a third company", "T3", {2, 20}, {3, 30}},
    };
    sql("INSERT INTO corp (corpno, description) VALUES (3, '三公司');"
        "INSERT INTO allstore (corpno, storeno, description, treeno) VALUES (3, 30, '三仓', 1)");
    for (const Case &c : cases) {
        MessageReader saved = saveTransfer(QString::fromUtf8(c.djbh), 1, nullptr, c.from, c.to);
        EXPECT_EQ(saved.code(), ERR_SECURITY_CHECK) << c.what;
        EXPECT_EQ(errorText(saved).toStdString(), "对不起，您不能修改其他公司的数据") << c.what;
        // The posting is tried although the save was refused, and its answer is left aside.
        // Whatever it says, the stock of company 2 may not move.
        post(QString::fromUtf8(c.djbh), 1, nullptr, 1, 122);
        EXPECT_EQ(stockOfTwo(), before) << c.what;
    }
    // T1 comes from enterTwoCompanies. A refused save must leave no header behind, not even one
    // without lines.
    EXPECT_EQ(transfers(), "T1");

    // With "使用所有库房" the window offers every company's stores.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (7, -1, 6)");
    // The same two transfers are repeated unchanged, so the new right alone explains the different
    // outcome. The save uses ASSERT, because there is nothing to post without it.
    for (const Case &c : cases) {
        MessageReader saved = saveTransfer(QString::fromUtf8(c.djbh), 1, nullptr, c.from, c.to);
        ASSERT_EQ(saved.code(), 0) << c.what << ": " << errorText(saved).toStdString();
        MessageReader posted = post(QString::fromUtf8(c.djbh), 1, nullptr, 1, 122);
        EXPECT_EQ(posted.code(), 0) << c.what << ": " << errorText(posted).toStdString();
    }
    EXPECT_EQ(transfers(), "T1,T2,T3");
    // Shows that a posting really does move this stock. Otherwise the equal readings before the
    // right was given would say nothing.
    EXPECT_NE(stockOfTwo(), before);
}

// The policies hold whichever way a clerk's statement reaches the rows:
// with what it may change of its session, and through every reading
// command.
TEST_F(CompanyPoliciesTest, NoStatementOfAClerkGetsRoundThePolicies)
{
    auto clerk = logon(13);
    auto one = logon(1);
    // The helpers below capture this pointer by reference, and the loop at the end sets it before
    // each reading. That lets one table of cases serve both sessions.
    WireTestClient *c = nullptr;
    // Both readers fetch the result by the column name N, so each query given to them has to use
    // that alias.
    const QString names = QStringLiteral("SELECT string_agg(company, ',') AS N FROM KESH WHERE CORPNO = 1");
    // Company 1's supplier names in the answer ("-" when it is refused).
    const auto page = [&](uint16_t code, const QString &query) {
        MessageReader r = call(
            code,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addLongText(query);
                // The two extra values belong to this command alone; CMD_OPEN_READONLY is sent
                // without them, and its message ends after the query.
                if (code == CMD_OPEN_DATASET) {
                    w.addUInt16(0xFFFF);
                    w.addInt32(-1);
                }
            },
            c);
        if (r.code() != 0)
            return std::string("-");
        ClientDataSet rows;
        rows.LoadFromStream(r.readBlock());
        // An aggregate over no rows still gives one row, holding NULL. Names filtered away by a
        // policy therefore arrive as an empty text and not as an empty data set.
        return rows.FieldByName(u"N").AsString().toStdString();
    };
    const auto field = [&](const QString &query) {
        MessageReader r = call(
            CMD_GET_SQLFIELD,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addLongText(query);
                w.addShortText(QStringLiteral("N"));
                w.addInt32(1);
            },
            c);
        return r.code() != 0 ? std::string("-") : readVariant(r).toString().toStdString();
    };
    struct Case {
        const char *what;
        // Sent one by one on the same connection as the reading, because a cursor, a prepared
        // statement or a changed setting lives only in the session that made it. The statements in
        // after undo this, so that the next case starts from an ordinary session.
        std::vector<const char *> before; // the session's statements first
        std::function<std::string()> read;
        std::vector<const char *> after;
        std::string userOne; // what user 1 reads the same way
    };
    const std::string supplier = "供应商";
    // With row_security off even user 1 is expected to get "-": PostgreSQL then raises an error
    // for a query that a policy would filter, instead of returning the rows unfiltered.
    const std::vector<Case> cases = {
        {"the session record made user 1's",
         {"UPDATE QOV_SESSION SET USERID = 1"},
         [&] { return page(CMD_OPEN_DATASET, names); },
         {},
         supplier},
        {"row security switched off",
         {"SET row_security = off"},
         [&] { return page(CMD_OPEN_DATASET, names); },
         {"RESET row_security"},
         "-"},
        {"a cursor",
         {"BEGIN", "DECLARE c CURSOR FOR SELECT string_agg(company, ',') AS N FROM KESH WHERE CORPNO = 1"},
         [&] { return page(CMD_OPEN_DATASET, QStringLiteral("FETCH ALL FROM c")); },
         {"ROLLBACK"},
         supplier},
        {"a prepared statement",
         {"PREPARE p AS SELECT string_agg(company, ',') AS N FROM KESH WHERE CORPNO = 1"},
         [&] { return page(CMD_OPEN_DATASET, QStringLiteral("EXECUTE p")); },
         {"DEALLOCATE p"},
         supplier},
        {"a stored query's read", {}, [&] { return page(CMD_OPEN_READONLY, names); }, {}, supplier},
        {"a single value", {}, [&] { return field(names); }, {}, supplier},
        // The guards' routines run as the owner, and any session may call them.
        {"the partners' guard's figures",
         {},
         [&] {
             // The figures are cut out of the refusal text from the credit limit onwards. User 1
             // reads the limit of 500 set below, a balance of 0 and the amount of 1000 passed in
             // the call; for the clerk the pattern may not match, which makes substring return
             // NULL.
             return field(QStringLiteral(
                 "SELECT substring(qov_partner_refusal(false, 1, 6, true, 1000) from '信用度：.*') AS N"));
         },
         {},
         "信用度：500 应收余额：0 单据金额：1000"},
        {"the stores' guard's store name",
         {},
         [&] {
             // The CASE has no ELSE, so a refusal that does not name the store gives NULL and
             // reads as empty. The clerk may be refused, but must not learn the name of company
             // 1's store that way.
             return field(
                 QStringLiteral("SELECT CASE WHEN qov_store_refusal(13, 1, 10) LIKE '%总仓%' THEN 'named' END AS N"));
         },
         {},
         "named"},
        // The BLOB commands run the client's statement on the session's connection.
        {"a BLOB's read",
         {},
         [&] {
             MessageReader r = call(
                 CMD_READ_BLOB,
                 [](MessageWriter &w) {
                     w.addByte(0);
                     w.addLongText(QStringLiteral(
                         "SELECT convert_to(string_agg(company, ','), 'UTF8') FROM KESH WHERE CORPNO = 1"));
                 },
                 c);
             if (r.code() != 0)
                 return std::string("-");
             // The byte ahead of the data tells whether a value follows. When it is 0 the block is
             // not read and the result counts as empty.
             return r.readByte() == 0 ? std::string() : r.readBlock().toStdString();
         },
         {},
         supplier},
        {"a BLOB's write (last: user 1's renames the supplier)",
         {},
         [&] {
             // The command's answer is left aside, because what counts is the supplier's name
             // afterwards, read outside both sessions. An unchanged name is turned into an empty
             // text, so that the loop can treat it like a reading that gave nothing.
             call(
                 CMD_WRITE_BLOB,
                 [](MessageWriter &w) {
                     w.addByte(0);
                     w.addLongText(
                         QStringLiteral("UPDATE KESH SET COMPANY = convert_from($1, 'UTF8') WHERE CORPNO = 1"));
                     w.addByte(static_cast<uint8_t>(FieldType::ftBlob));
                     w.addBlock(QByteArrayLiteral("改名"));
                 },
                 c);
             const std::string now = text(QStringLiteral("SELECT company FROM kesh WHERE corpno = 1")).toStdString();
             return now == supplier ? std::string() : now;
         },
         {},
         "改名"},
    };
    // The partners' guard quotes this limit in its refusal, so it has to be set before the cases
    // run.
    sql("UPDATE cust SET creditlmt = 500 WHERE corpno = 1");
    for (const Case &k : cases) {
        // The clerk goes first in each case. In the last one user 1 really renames the supplier,
        // and a clerk coming after that would find the new name and seem to have written it.
        for (WireTestClient *session : {clerk.get(), one.get()}) {
            c = session;
            // These answers are not checked, since a refused preparation is as good as one without
            // effect. Only what the reading then returns decides the case.
            for (const char *statement : k.before)
                execSql(QString::fromUtf8(statement), c);
            const std::string read = k.read();
            // A refusal and an empty answer are equally acceptable for the clerk. User 1 must get
            // the real value the same way, which shows that the route works and that the clerk's
            // empty result comes from the policies.
            if (session == clerk.get())
                EXPECT_TRUE(read.empty() || read == "-") << k.what << ": " << read;
            else
                EXPECT_EQ(read, k.userOne) << k.what;
            for (const char *statement : k.after)
                execSql(QString::fromUtf8(statement), c);
        }
    }
}

// The operation log names a user, not a company: its rows belong to the
// company of the user they name, and a session writes them in its own name.
TEST_F(CompanyPoliciesTest, TheOperationLogIsReadByTheCompanyOfItsUserAndWrittenInOnesOwnName)
{
    // The three lines name a user of company 1, a user of company 2 and user 1, which gives the
    // readings below one line of each kind. The right for user 9 is what the clearing at the end
    // relies on.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (9, 3, -1);"
        "INSERT INTO quendix_log (cz_date, czy, czmk, cznr) VALUES (LOCALTIMESTAMP, 7, 96, '删除单据R9'),"
        " (LOCALTIMESTAMP, 9, 96, '删除单据R8'), (LOCALTIMESTAMP, 1, 3, '登录')");
    auto clerk = logon(13);
    auto all = logon(11);
    auto one = logon(1);
    // Ordered by id, so the text gives the lines in a fixed order and an added, removed or altered
    // line changes it.
    const auto logRows = [this] {
        return text(QStringLiteral("SELECT string_agg(czy || ':' || cznr, ',' ORDER BY id) FROM quendix_log"))
            .toStdString();
    };
    const std::string before = logRows();
    struct Write {
        const char *what;
        const char *statement;
        const char *error;
    };
    const Write writes[] = {
        {"in user 1's name",
         "INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 1, 3, '清除日志')",
         "对不起，操作日志只能以您自己的名义写入"},
        {"in another company's user's name",
         "INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 7, 96, '审核单据R1')",
         "对不起，操作日志只能以您自己的名义写入"},
        {"without a name", "INSERT INTO QUENDIX_LOG (CZ_DATE, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 3, '登录')",
         "对不起，操作日志只能以您自己的名义写入"},
    };
    for (const Write &w : writes) {
        MessageReader r = execSql(QString::fromUtf8(w.statement), clerk.get());
        EXPECT_EQ(r.code(), ERR_SECURITY_CHECK) << w.what;
        EXPECT_EQ(errorOf(r), w.error) << w.what;
        EXPECT_EQ(logRows(), before) << w.what;
    }
    // The clerk's own line, as the client writes it at a logon.
    MessageReader own = execSql(
        QStringLiteral("INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 13, 3, '登录')"),
        clerk.get());
    ASSERT_EQ(own.code(), 0) << errorOf(own);

    struct Read {
        const char *what;
        const char *query;
        const char *clerk, *rightFour, *userOne;
    };
    // Four lines exist by now: those of users 7, 9 and 1, and the clerk's own. The clerk counts 2
    // of them, the lines of users 9 and 13, even when asking for the whole log.
    const Read reads[] = {
        {"company 1's user's line", "QUENDIX_LOG WHERE CZY = 7", "0", "1", "1"},
        {"user 1's line", "QUENDIX_LOG WHERE CZY = 1", "0", "1", "1"},
        {"company 2's lines", "QUENDIX_LOG WHERE CZY IN (9, 13)", "2", "2", "2"},
        {"the whole log", "QUENDIX_LOG", "2", "4", "4"},
    };
    for (const Read &r : reads) {
        const QString query = QString::fromUtf8(r.query);
        EXPECT_EQ(count(query, clerk.get()), r.clerk) << r.what;
        EXPECT_EQ(count(query, all.get()), r.rightFour) << r.what;
        EXPECT_EQ(count(query, one.get()), r.userOne) << r.what;
    }

    // "清除日志" of the settings window clears the chain's log, as before.
    auto settings = logon(9);
    // The clearing reaches further than the reading: it also removes the lines of users 7 and 1,
    // which the clerk of company 2 could not even count.
    MessageReader cleared = execSql(QStringLiteral("DELETE FROM QUENDIX_LOG"), settings.get());
    ASSERT_EQ(cleared.code(), 0) << errorOf(cleared);
    EXPECT_EQ(logRows(), "");
}

// Without "管理所有客户" (178,7) the customer window lists a user's own
// customers alone and offers him alone as their salesman, and so does the
// supplier window without "是否管理所有供应商" (68,7); the pickers of the
// documents list every partner of the company to everybody.
TEST_F(CompanyPoliciesTest, APartnerIsWrittenOnlyByItsSalesmanUnlessTheUserManagesEveryPartner)
{
    const struct {
        const char *table;
        int module;
        // The items stand as ready-made rows for a VALUES list. Item 7 is left out here and given
        // below to user 16 alone, so it is the one difference between the two users.
        const char *items; // of the window, but the one to manage every partner
        const char *balances; // the opening balances
        std::string refusal;
    } partners[] = {
        {"CUST", 178, "(-1), (1), (2), (3), (8), (9), (14)", "QCYSKYE;QCYKFPYE", "单位所对应的业务员不正确！"},
        {"KESH", 68, "(-1), (1), (2), (3), (8), (9)", "QCYFKYE;QCYSFPYE", "供应商所对应的业务员不正确！"},
    };
    for (const auto &p : partners) {
        // The loop runs the same checks for customers and suppliers. The trace adds the table's
        // name to a failure, which would otherwise not say which round it came from.
        SCOPED_TRACE(p.table);
        const QString table = QLatin1String(p.table);
        // Takes the first of the two balance columns, for instance QCYSKYE out of
        // "QCYSKYE;QCYKFPYE". That is the column in which the amounts written by opening() appear.
        const QString balance = QString::fromLatin1(p.balances).section(u';', 0, 0);
        // 15 and 16 of company 2 hold the items of the window; 16 manages
        // every partner. 6 is nobody's.
        sql(QStringLiteral("DELETE FROM users WHERE userid IN (15, 16); DELETE FROM rightsitm WHERE userid IN (15, 16);"
                           "DELETE FROM %1 WHERE corpno = 2;"
                           "INSERT INTO users (userid, nbr, corpno, rightno) VALUES (15, '业务员', 2, -1),"
                           " (16, '主管', 2, -1);"
                           "INSERT INTO rightsitm (userid, id, item_id) SELECT u, %2, i FROM (VALUES (15), (16)) a(u),"
                           " (VALUES %3) b(i);"
                           "INSERT INTO rightsitm (userid, id, item_id) VALUES (16, %2, 7);"
                           "INSERT INTO %1 (corpno, custno, company, p_s) VALUES (2, 6, '无人的', -1),"
                           " (2, 8, '自己的', 15), (2, 9, '别人的', 16)")
                .arg(table)
                .arg(p.module)
                .arg(QLatin1String(p.items))
                .toUtf8()
                .constData());
        // The users were inserted by plain SQL, so a password is stored for each of them before
        // they log on.
        for (int32_t user : {15, 16})
            passwordStore()->SetHash(user, PasswordHash::hash(QStringLiteral("secret")));
        auto salesman = logon(15);
        auto manager = logon(16);
        // One partner reads as number:name:salesman:state:balance, such as 8:自己的:15:1:300. Note
        // that concat_ws leaves out NULL values, so a column that became NULL would shorten the
        // entry instead of showing as empty.
        const auto rows = [&] {
            return text(QStringLiteral("SELECT string_agg(concat_ws(':', custno, company, p_s, state, %2::float8),"
                                       " ' ' ORDER BY custno) FROM %1 WHERE corpno = 2")
                            .arg(table, balance))
                .toStdString();
        };
        // A new partner as the window sends it.
        const auto added = [&](int number, int salesmanNo, WireTestClient *c) {
            ClientDataSet rows;
            load(rows, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table), c);
            rows.Append();
            rows.FieldByName(u"CORPNO").SetAsInteger(2);
            rows.FieldByName(u"CUSTNO").SetAsInteger(number);
            rows.FieldByName(u"COMPANY").SetAsString(QStringLiteral("新%1").arg(number));
            rows.FieldByName(u"STATE").SetAsInteger(0);
            rows.FieldByName(u"P_S").SetAsInteger(salesmanNo);
            rows.Post();
            return apply({{table, &rows}}, c);
        };
        // Loads the partner through the same session, sets its state to 1 and sends the change
        // log. The row can be loaded because every partner of the company is readable; it is the
        // saving that tells the users apart.
        const auto stopped = [&](int number, WireTestClient *c) {
            return save(
                table, QStringLiteral("CUSTNO = %1").arg(number),
                [](ClientDataSet &rows) {
                    rows.Edit();
                    rows.FieldByName(u"STATE").SetAsInteger(1);
                    rows.Post();
                },
                c);
        };
        // The table's name is filled in here and the finished text is captured by value, since the
        // function is called only later, from the list of writes.
        const auto statement = [&](const char *sqlText) {
            const QString text = QString::fromUtf8(sqlText).arg(table);
            return [this, text](WireTestClient *c) { return execSql(text, c); };
        };
        // Writes both balance columns in one command, the second as 0. The key values follow the
        // order of the key names, company before number.
        const auto opening = [&](int number, int amount, WireTestClient *c) {
            return writeValue(table, QStringLiteral("CORPNO;CUSTNO"), QLatin1String(p.balances),
                              {Variant(2), Variant(number)}, {Variant(amount), Variant(0)}, 1, c);
        };
        const std::string notFound =
            "对不起，表“" + std::string(p.table) + "”中没有找到要修改的记录，它可能已被其他用户修改或删除";
        struct Write {
            const char *what;
            std::function<MessageReader(WireTestClient *)> send;
            std::string refusal; // to the salesman; empty: nothing changes
        };
        // How a write fails depends on its route. A plain UPDATE passes over the partners of
        // others and answers 0, while the insert's conflict and the merge are errors with the
        // salesman's message, and the change log reports that its record was not found. Partner 6
        // belongs to nobody, and that does not make it free to take.
        const std::vector<Write> writes = {
            {"a new partner of another salesman", [&](WireTestClient *c) { return added(21, 16, c); }, p.refusal},
            {"a new partner of nobody in its own SQL",
             statement("INSERT INTO %1 (CORPNO, CUSTNO, COMPANY) VALUES (2, 22, '无人')"), p.refusal},
            {"its own partner given to another", statement("UPDATE %1 SET P_S = 16 WHERE CUSTNO = 8"), p.refusal},
            {"another's partner taken over", statement("UPDATE %1 SET P_S = 15 WHERE CUSTNO IN (6, 9)"), {}},
            {"another's partner renamed", statement("UPDATE %1 SET COMPANY = '改' WHERE CUSTNO = 9"), {}},
            {"taken over as an insert's conflict",
             statement("INSERT INTO %1 (CORPNO, CUSTNO, COMPANY, P_S) VALUES (2, 9, '抢', 15)"
                       " ON CONFLICT (CORPNO, CUSTNO) DO UPDATE SET P_S = 15"),
             p.refusal},
            {"taken over by a merge",
             statement("MERGE INTO %1 C USING (VALUES (2, 9)) V (CORPNO, CUSTNO)"
                       " ON C.CORPNO = V.CORPNO AND C.CUSTNO = V.CUSTNO WHEN MATCHED THEN UPDATE SET P_S = 15"),
             p.refusal},
            {"another's partner stopped as the window's change log", [&](WireTestClient *c) { return stopped(9, c); },
             notFound},
            {"another's opening balance", [&](WireTestClient *c) { return opening(9, 500, c); }, {}},
            {"another's partner deleted",
             [&](WireTestClient *c) {
                 return deleteValue(table, QStringLiteral("CORPNO;CUSTNO"), {Variant(2), Variant(9)}, c);
             },
             {}},
        };
        const std::string before = rows();
        for (const Write &w : writes) {
            MessageReader r = w.send(salesman.get());
            if (w.refusal.empty())
                EXPECT_EQ(r.code(), 0) << w.what << ": " << errorOf(r);
            else
                EXPECT_EQ(errorOf(r), w.refusal) << w.what;
            EXPECT_EQ(rows(), before) << w.what;
        }

        // The salesman's reads and his own partners, as his window writes them.
        EXPECT_EQ(count(table + QStringLiteral(" WHERE CORPNO = 2"), salesman.get()), "3");
        const auto ok = [](MessageReader r, const char *what) { EXPECT_EQ(r.code(), 0) << what << ": " << errorOf(r); };
        ok(added(20, 15, salesman.get()), "his new partner");
        ok(stopped(8, salesman.get()), "his partner stopped");
        ok(opening(8, 300, salesman.get()), "his partner's opening balance");
        // Partner 20 was added three lines above and is gone again here, which is why the expected
        // text below does not list it. The steps depend on this order.
        ok(deleteValue(table, QStringLiteral("CORPNO;CUSTNO"), {Variant(2), Variant(20)}, salesman.get()),
           "his partner deleted");
        EXPECT_EQ(rows(), "6:无人的:-1:0:0 8:自己的:15:1:300 9:别人的:16:0:0");

        // Whoever manages every partner does all of it.
        for (const Write &w : writes) {
            MessageReader r = w.send(manager.get());
            EXPECT_EQ(r.code(), 0) << w.what << ": " << errorOf(r);
        }
        EXPECT_EQ(rows(), "6:无人的:15:0:0 8:自己的:16:1:300 21:新21:16:0 22:无人:-1:0:0");
    }
}

// Every user of the customer window reads the follow-up records through its
// searches and its check that a customer is in use; the follow-up window
// needs "查看跟踪记录". No other window reads them.
TEST_F(CompanyPoliciesTest, FollowUpRecordsAreReadOnlyWithTheCustomerWindowOrTheRightToSeeThem)
{
    // Of company 2: 15 opens the customer window, 16 holds "查看跟踪记录"
    // alone, 17 may only add, edit and delete records; 13 holds nothing.
    sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (15, '客户录入', 2, -1), (16, '跟踪查看', 2, -1),"
        " (17, '跟踪修改', 2, -1);"
        "INSERT INTO rightsitm (userid, id, item_id) VALUES (15, 178, -1), (16, 178, 10), (17, 178, 11), (17, 178, 12),"
        " (17, 178, 13);"
        "INSERT INTO crm_gzjl (corpno, custno, itemno, zdr, dfry, gznr) VALUES (2, 6, 1, 9, '王经理', '谈订单'),"
        " (1, 6, 1, 7, '李', '回访')");
    for (int32_t user : {15, 16, 17})
        passwordStore()->SetHash(user, PasswordHash::hash(QStringLiteral("secret")));
    // Four sessions of one company, so the differences in the first three readings come from the
    // rights and not from the company.
    auto window = logon(15);
    auto right = logon(16);
    auto editor = logon(17);
    auto clerk = logon(13);
    struct Read {
        const char *what;
        const char *query;
        const char *window, *right, *editor, *clerk;
    };
    // The in-use check counts inside a subselect that always gives one row, and the outer
    // condition drops that row when its count is 0. The result is therefore 1 or 0, however many
    // records the customer has.
    const Read reads[] = {
        {"the records", "CRM_GZJL", "1", "1", "0", "0"},
        {"the in-use check's count",
         "(SELECT COUNT(CUSTNO) AS C FROM CRM_GZJL WHERE CORPNO=2 AND CUSTNO=6) S WHERE C > 0", "1", "1", "0", "0"},
        {"the content search",
         "CUST A WHERE EXISTS (SELECT 1 FROM CRM_GZJL G WHERE G.CORPNO=A.CORPNO AND G.CUSTNO=A.CUSTNO"
         " AND G.GZNR LIKE '%订单%')",
         "1", "1", "0", "0"},
        {"another company's", "CRM_GZJL WHERE CORPNO = 1", "0", "0", "0", "0"},
    };
    for (const Read &r : reads) {
        const QString query = QString::fromUtf8(r.query);
        EXPECT_EQ(count(query, window.get()), r.window) << r.what;
        EXPECT_EQ(count(query, right.get()), r.right) << r.what;
        EXPECT_EQ(count(query, editor.get()), r.editor) << r.what;
        EXPECT_EQ(count(query, clerk.get()), r.clerk) << r.what;
    }
    const std::vector<Variant> key{Variant(2), Variant(6), Variant(1)};
    // The keyed look-up goes through another command than the counts, and has to follow the same
    // rights.
    EXPECT_TRUE(exists(QStringLiteral("CRM_GZJL"), QStringLiteral("CORPNO;CUSTNO;ITEMNO"), key, window.get()));
    EXPECT_FALSE(exists(QStringLiteral("CRM_GZJL"), QStringLiteral("CORPNO;CUSTNO;ITEMNO"), key, clerk.get()));

    // Records he may not see, he writes none of.
    const struct {
        const char *statement;
        const char *refusal; // empty: no row changes
    } writes[] = {
        {"UPDATE CRM_GZJL SET GZNR = '改'", ""},
        {"DELETE FROM CRM_GZJL", ""},
        {"INSERT INTO CRM_GZJL (CORPNO, CUSTNO, ITEMNO, ZDR) VALUES (2, 6, 2, 17)", "对不起，您没有查看跟踪记录的权限"},
    };
    for (const auto &w : writes) {
        MessageReader r = execSql(QString::fromUtf8(w.statement), editor.get());
        // An empty expected text means that the statement ran without an error. That it also
        // changed nothing is shown by the reading after the loop, which lists the records of both
        // companies with their first contents.
        EXPECT_EQ(errorOf(r), w.refusal) << w.statement;
    }
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(corpno || gznr, ',' ORDER BY corpno) FROM crm_gzjl")),
              QStringLiteral("1回访,2谈订单"));
}

TEST_F(CompanyPoliciesTest, OneDocumentsLinesAreFoundByTheIndexUnderThePolicy)
{
    auto two = logon(9);
    enterReceipt(QStringLiteral("R2"), 4, two.get(), 2);
    // A table this small would be read from end to end whatever indexes it has. Steering the
    // planner away from that shows whether the index can be used for this query under the policy.
    ASSERT_EQ(execSql(QStringLiteral("SET enable_seqscan = off"), two.get()).code(), 0);
    ClientDataSet plan;
    load(plan,
         QStringLiteral("EXPLAIN SELECT * FROM BSCITEMS WHERE CORPNO = 2 AND DJLX = 96 AND DJBH = 'R2'"
                        " ORDER BY ITEMNO"),
         two.get());
    QString text;
    // EXPLAIN returns its plan as rows of a single column named QUERY PLAN, one line each. They
    // are joined with line breaks so that the pattern below can look at one line at a time.
    for (plan.First(); !plan.Eof(); plan.Next())
        text += plan.FieldByName(u"QUERY PLAN").AsString() + u'\n';
    // The document number is a condition of the index, not a filter on
    // the company's lines.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Index Cond: .*djbh")))) << text.toStdString();
}

} // namespace

} // namespace quendix::test
