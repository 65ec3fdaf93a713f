// What a session writes is what the catalogue declares, with the right of
// the window that writes it; the figures that postings compute change only
// through the routines that check the window's right.
#include "server/tests/SessionWritesFixture.h"

namespace quendix::test {

// Two sessions go through the same tables. Refused requests come first, each followed by a
// comparison of all figures; then the permitted ones run, and one query at the end adds up what
// they should have left. The permitted part depends on the refused part having changed nothing.
TEST_F(SessionWritesTest, AClerkWithoutRightsWritesNoFigureAndTheHolderOfTheRightDoesAsTheWindow)
{
    // Gives the two cases on unposted document lines a line to change or delete; on an empty
    // bscitems a write that got through would leave the figures as they were.
    enterReceipt(QStringLiteral("R1"), 3);
    // The log and version rows serve the same end: a DELETE or UPDATE that slipped through must
    // have a row to hit, or the comparison of figures could not show it.
    sql("INSERT INTO quendix_log (cz_date, czy, czmk, cznr) VALUES (LOCALTIMESTAMP, 1, 3, '登录');"
        "INSERT INTO version (qov_key, version) VALUES ('QOV', 13);"
        // The card window's add and edit rights; customers of any salesman.
        "INSERT INTO rightsitm (userid, id, item_id) VALUES (14, 126, 1), (14, 126, 2), (14, 178, 7)");
    // The cases hold raw pointers into these two sessions, so both must stay alive until the last
    // case has been sent.
    auto clerk = logon(13);
    auto holder = logon(14);
    WireTestClient *c = clerk.get();
    // An empty error expects the engine to refuse because the column or operation is not granted
    // at all; a worded one expects a guard that names the missing right. One ungranted column
    // decides the whole statement: YSYE with CREDITLMT meets the engine's refusal, CREDITLMT alone
    // meets the guard's words.
    const std::vector<Case> cases = {
        {"a supplier's balance", [&] { return execSql(QStringLiteral("UPDATE KESH SET YFYE = 1"), c); }, {}},
        {"a customer's balance and credit",
         [&] { return execSql(QStringLiteral("UPDATE CUST SET YSYE = -99999, CREDITLMT = 999999"), c); },
         {}},
        {"a customer's credit alone", [&] { return execSql(QStringLiteral("UPDATE CUST SET CREDITLMT = 999999"), c); },
         "对不起，您没有修改客户的信用额度的权限"},
        {"a supplier's opening figure",
         [&] {
             // Goes by the key-and-value request instead of SQL text, so the guard is seen to hold
             // on that path too. The pair (2, 6) is the supplier that makeUsers added.
             return writeValue(QStringLiteral("KESH"), QStringLiteral("CORPNO;CUSTNO"), QStringLiteral("QCYFKYE"),
                               {Variant(2), Variant(6)}, {Variant(500)}, 1, c);
         },
         "对不起，您没有修改供应商的期初数据的权限"},
        {"a card's points and value",
         [&] { return execSql(QStringLiteral("UPDATE VIP SET HYJF = 1000000, SUBTOTAL = 500000"), c); },
         {}},
        {"a ledger row of a million points",
         [&] {
             // The ledger's row count is part of figures(), so an inserted row would show even
             // with the card's own totals untouched.
             return execSql(QStringLiteral("INSERT INTO VIP_ITEM (CORPNO, DJBH, ITEMNO, TYPE, XFJE, XFJF)"
                                           " VALUES (0, 'V1', 99, -1, 0, 1000000)"),
                            c);
         },
         {}},
        {"a top-up", [&] { return execSql(QStringLiteral("SELECT VIP_TOPUP('V1', 1000)"), c); },
         "对不起，您没有充值的权限"},
        {"points", [&] { return execSql(QStringLiteral("SELECT VIP_ADD_POINTS('V1', 1000)"), c); },
         "对不起，您没有积分调整的权限"},
        {"a card transfer", [&] { return execSql(QStringLiteral("SELECT VIP_TRANSFER('V1', 'V2', 1)"), c); },
         "对不起，您没有会员卡转帐的权限"},
        {"a card deleted with its ledger", [&] { return execSql(QStringLiteral("SELECT VIP_DELETE('V2')"), c); },
         "对不起，您没有删除单据的权限"},
        {"an unposted document's price",
         [&] { return execSql(QStringLiteral("UPDATE BSCITEMS SET PRICE = 0.01, AMOUNT = 0.03"), c); },
         "对不起，您没有修改批发单据明细的权限"},
        {"an unposted document's lines", [&] { return execSql(QStringLiteral("DELETE FROM BSCITEMS"), c); },
         "对不起，您没有删除批发单据明细的权限"},
        {"a company", [&] { return execSql(QStringLiteral("DELETE FROM CORP WHERE CORPNO = 3"), c); },
         "对不起，您没有删除公司的权限"},
        {"a retail price", [&] { return execSql(QStringLiteral("UPDATE CARGOPRC SET LSDJ1 = 0.01"), c); },
         "对不起，您没有修改商品预定价的权限"},
        {"the bank details", [&] { return execSql(QStringLiteral("UPDATE XTCS SET ME_KHH = '别人的银行'"), c); },
         "对不起，您没有修改系统参数的权限"},
        {"the document counters", [&] { return execSql(QStringLiteral("UPDATE DJBH_COUNTER SET LASTNO = 0"), c); }, {}},
        {"a counter row of its own",
         [&] { return execSql(QStringLiteral("INSERT INTO DJBH_COUNTER VALUES (2, 2026, 12, 96, 999990)"), c); },
         {}},
        {"a document number without the add right", [&] { return documentNumber(2, 96, c); },
         "对不起，您没有增加单据的权限"},
        {"the operation log", [&] { return execSql(QStringLiteral("DELETE FROM QUENDIX_LOG"), c); },
         "对不起，您没有删除操作日志的权限"},
        {"a log row rewritten", [&] { return execSql(QStringLiteral("UPDATE QUENDIX_LOG SET CZNR = ''"), c); }, {}},
        {"another user's logons",
         [&] { return execSql(QStringLiteral("UPDATE USERS SET LAST_DATE = '2020-01-01', REGCOUNT = 0"), c); },
         "对不起，您只能修改自己的登录记录"},
        {"the database version", [&] { return execSql(QStringLiteral("UPDATE VERSION SET VERSION = 1"), c); },
         "对不起，您没有修改数据库版本的版本号的权限"},
        {"a stored query's text",
         [&] { return onCatalogue(QStringLiteral("UPDATE %1.USERQUERYS SET QUERYCHECKGS = 'SELECT 1'"), c); },
         "对不起，您没有修改查询的权限"},
        {"a stored query's columns", [&] { return onCatalogue(QStringLiteral("DELETE FROM %1.USERQUERYFIELD"), c); },
         "对不起，您没有删除查询的字段的权限"},
        {"a stored query's condition",
         [&] {
             // Written to the catalogue schema, where an insert adds to the userquerywhere count
             // that figures() takes.
             return onCatalogue(QStringLiteral("INSERT INTO %1.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME)"
                                               " VALUES (1, 2043, 'X')"),
                                c);
         },
         "对不起，您没有增加查询的条件的权限"},
        {"a print format",
         [&] { return onCatalogue(QStringLiteral("UPDATE %1.QUENDIX_PRINT SET PRINT_NAME = '我的'"), c); },
         "对不起，您没有修改系统打印格式的权限"},
        {"a print format of the users",
         [&] {
             // The same table name as in the case before, but in the users' own schema, and with
             // its own refusal text. The two are different tables with different rights.
             return execSql(QStringLiteral("INSERT INTO QUENDIX_PRINT (PRINT_ID, PRINT_NAME) VALUES (96, '我的')"), c);
         },
         "对不起，您没有增加用户打印格式的权限"},
        {"a catalogue description", [&] { return onCatalogue(QStringLiteral("DELETE FROM %1.USERFIELD"), c); }, {}},
        // Holding the window's right does not make a computed figure typed.
        {"a new customer with a balance",
         [&] {
             // What is refused is the value 500, not the naming of the column: further down the
             // same session adds customer 8 with YSYE 0 and succeeds.
             return execSql(
                 QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, YSYE) VALUES (2, 8, '新客户', 500)"),
                 holder.get());
         },
         "对不起，客户的“YSYE”由系统计算，不能直接写入"},
        // A card's spending so far sets its discount tier; its bills move it.
        {"a card's spending",
         [&] { return execSql(QStringLiteral("UPDATE VIP SET YAJIN = 1000000"), holder.get()); },
         {}},
        {"a new card with spending",
         [&] {
             // An UPDATE of YAJIN is stopped by the missing column privilege, but a new row needs
             // a guard of its own, hence the different refusal from the case before.
             return execSql(QStringLiteral("INSERT INTO VIP (CORPNO, DJBH, DJLX, VIP_TYPE, NAME, STATE, YAJIN)"
                                           " VALUES (0, 'V3', 126, 1, '会员丙', 0, 100000)"),
                            holder.get());
         },
         "对不起，会员卡的“YAJIN”由系统计算，不能直接写入"},
        {"a planted query text",
         [&] {
             // 300000 single-byte characters exceed the limit of 262144 bytes. The holder may
             // change this query, as the renaming further down shows, so the length is what stops
             // it here.
             return onCatalogue(
                 QStringLiteral("UPDATE %1.USERQUERYS SET QUERYCHECKGS = repeat('x', 300000) WHERE QUERYNO = 2043"),
                 holder.get());
         },
         "对不起，查询的内容太长，不能超过262144字节"},
        // Spellings that write through another statement's path.
        {"a balance by an upsert",
         [&] {
             // Supplier (2, 6) exists, so the insert takes its conflict branch. PostgreSQL asks
             // for the UPDATE privilege on the columns set there, and YFYE has none.
             return execSql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY) VALUES (2, 6, '二')"
                                           " ON CONFLICT (CORPNO, CUSTNO) DO UPDATE SET YFYE = 99"),
                            holder.get());
         },
         {}},
        {"a stop by an upsert",
         [&] {
             // Customer (2, 7) exists too, but STATE is a granted column, so the engine lets it by
             // and the guard on updates has to refuse it.
             return execSql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY) VALUES (2, 7, '二')"
                                           " ON CONFLICT (CORPNO, CUSTNO) DO UPDATE SET STATE = 1"),
                            holder.get());
         },
         "对不起，您没有修改客户的停用状态的权限"},
        {"a balance by an update joined to another table",
         [&] {
             // The alias and the FROM list change nothing: the privilege is asked for on the
             // column being set, here YFYE.
             return execSql(QStringLiteral("UPDATE KESH k SET YFYE = c.YSYE FROM CUST c WHERE c.CUSTNO = k.CUSTNO"),
                            holder.get());
         },
         {}},
        {"the log by a writable part of a read",
         [&] {
             // On its surface a SELECT that returns a count, but the WITH part deletes. The guard
             // hangs on the table's DELETE, so it fires however the statement is spelled.
             return execSql(QStringLiteral("WITH d AS (DELETE FROM QUENDIX_LOG RETURNING 1) SELECT count(*) FROM d"),
                            c);
         },
         "对不起，您没有删除操作日志的权限"},
    };
    // Taken once, after the set-up and both logons, since a logon may itself write. Each case is
    // compared with this same state, so when several fail in a row the first one named is the one
    // that wrote.
    const QString before = figures();
    for (const Case &k : cases) {
        ExpectRefused(k);
        EXPECT_EQ(figures(), before) << k.what;
    }

    // The same changes as the windows make them, by who holds their rights.
    WireTestClient *h = holder.get();
    // The error text is built on failure alone, because googletest evaluates what is streamed into
    // an assertion only then. The reply is therefore not read when all is well.
    const auto ok = [](MessageReader r, const char *what) { EXPECT_EQ(r.code(), 0) << what << ": " << errorOf(r); };
    // Two columns under the opening-figures right in one request; the last query expects them back
    // as 500,20.
    ok(writeValue(QStringLiteral("KESH"), QStringLiteral("CORPNO;CUSTNO"), QStringLiteral("QCYFKYE;QCYSFPYE"),
                  {Variant(2), Variant(6)}, {Variant(500), Variant(20)}, 1, h),
       "opening figures");
    // The credit limit goes in as an edited row of a data set, a different path from the SQL text
    // that was refused to the clerk.
    ok(save(
           QStringLiteral("CUST"), QStringLiteral("CUSTNO = 7"),
           [](ClientDataSet &rows) {
               rows.Edit();
               rows.FieldByName(u"CREDITLMT").SetAsInteger(5000);
               rows.Post();
           },
           h),
       "credit");
    // V1 starts at 0 and gets 100; the next two steps build on that, so their order matters.
    ok(execSql(QStringLiteral("SELECT VIP_TOPUP('V1', 100)"), h), "top-up");
    // Points are kept apart from value: V1 now has value 100 and 30 points.
    ok(execSql(QStringLiteral("SELECT VIP_ADD_POINTS('V1', 30)"), h), "points");
    // Moves 40 of value and no points, leaving V1 at 60 with 30 points and V2 at 40 with 0.
    ok(execSql(QStringLiteral("SELECT VIP_TRANSFER('V1', 'V2', 40)"), h), "transfer");
    // Three price columns are sent as the window sends them; the check at the end reads LSDJ1,
    // which goes from 99 to 98.
    ok(writeValue(QStringLiteral("CARGOPRC"), QStringLiteral("CORPNO;ID"), QStringLiteral("JHDJ1;XSDJ1;LSDJ1"),
                  {Variant(2), Variant(QStringLiteral("A"))}, {Variant(50), Variant(80), Variant(98)}, 1, h),
       "price");
    // Aims at company 2 by key, unlike the clerk's refused statement, which had no WHERE.
    ok(writeValue(QStringLiteral("XTCS"), QStringLiteral("CORPNO"), QStringLiteral("ME_KHH"), {Variant(2)},
                  {Variant(QStringLiteral("二公司的银行"))}, 3, h),
       "bank details");
    // Type 96, 2026 and 12 give 096, 2026, 12 and then the count in six digits. The count is 1
    // because the clerk's refused request for the same type drew no number; had it done so, this
    // would end in 2. The reply is asserted first, as a refused one carries no number to read.
    MessageReader number = documentNumber(2, 96, h);
    ASSERT_EQ(number.code(), 0) << errorOf(number);
    EXPECT_EQ(number.readShortText(), QStringLiteral("096202612000001"));
    // The clerk may add to the log although he may neither change nor delete a row of it. It has
    // to come before the log is cleared below, which removes this row with the one from the
    // set-up.
    ok(execSql(
           QStringLiteral("INSERT INTO QUENDIX_LOG (CZ_DATE, CZY, CZMK, CZNR) VALUES (LOCALTIMESTAMP, 13, 96, '看')"),
           c),
       "a log row");
    // The key is the clerk's own user, 13. The refused case had no WHERE and so reached other
    // users' rows; the right here depends on whose row it is.
    ok(writeValue(QStringLiteral("USERS"), QStringLiteral("USERID"), QStringLiteral("LAST_DATE;REGCOUNT"),
                  {Variant(13)}, {Variant(QStringLiteral("2026-12-17")), Variant(4)}, 1, c),
       "own logons");
    // The name of a query may be changed with the window's right, and so may its text within the
    // length limit.
    ok(onCatalogue(QStringLiteral("UPDATE %1.USERQUERYS SET QUERYNAME = '二公司的查询' WHERE QUERYNO = 2043"), h),
       "a query");
    // Picks the lowest print_id present instead of a fixed number, so the test does not depend on
    // which formats the catalogue ships. Appending a character makes it a real change.
    ok(onCatalogue(QStringLiteral("UPDATE %1.QUENDIX_PRINT SET PRINT_NAME = PRINT_NAME || '2'"
                                  " WHERE PRINT_ID = (SELECT min(PRINT_ID) FROM %1.QUENDIX_PRINT)"),
                   h),
       "a print format");
    // YSYE at 0 is its default and passes, though a session may not set it; CREDITLMT at 100 needs
    // the credit right, which the holder has.
    ok(execSql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, YSYE, CREDITLMT)"
                              " VALUES (2, 8, '新客户', 0, 100)"),
               h),
       "a new customer");
    // Removes both rows, the one from the set-up and the clerk's, so the count expected below is
    // 0.
    ok(execSql(QStringLiteral("DELETE FROM QUENDIX_LOG"), h), "clearing the log");
    // A third session, user 1, deletes the company that the clerk could not. Company 3 was added
    // in makeUsers for this purpose.
    auto supervisor = logon(1);
    ok(execSql(QStringLiteral("DELETE FROM CORP WHERE CORPNO = 3"), supervisor.get()), "a company");
    // The casts to float8 print 500 and not a numeric's trailing zeros. The parts follow the steps
    // above: opening figures 500 and 20, credit 5000, the two cards, price 98, the bank, one
    // number drawn, an empty log, 4 logons, and company 3 gone.
    EXPECT_EQ(
        text(QStringLiteral(
            "SELECT concat_ws(' | ', (SELECT qcyfkye::float8 || ',' || qcysfpye::float8 FROM kesh WHERE custno = 6),"
            " (SELECT creditlmt::float8 FROM cust WHERE custno = 7),"
            " (SELECT string_agg(djbh || ',' || subtotal::float8 || ',' || hyjf::float8, ';' ORDER BY djbh)"
            "  FROM vip), (SELECT lsdj1::float8 FROM cargoprc WHERE corpno = 2),"
            " (SELECT me_khh FROM xtcs WHERE corpno = 2), (SELECT lastno FROM djbh_counter),"
            " (SELECT count(*) FROM quendix_log), (SELECT regcount FROM users WHERE userid = 13),"
            " (SELECT count(*) FROM corp WHERE corpno = 3))")),
        QStringLiteral("500,20 | 5000 | V1,60,30;V2,40,0 | 98 | 二公司的银行 | 1 | 0 | 4 | 0"));
}

// The columns under a right of their own hold on a new row too: a clerk who
// may only add partners adds them with the figures at their defaults, and
// the figures once he holds their rights.
TEST_F(SessionWritesTest, ANewRowSetsAColumnUnderARightOfItsOwnOnlyWithThatRight)
{
    // User 15 may add customers (178) and suppliers (68) but lacks the rights to their opening
    // figures, credit limit and stop state; these are granted in the middle of the test. User 16
    // adds companies and gets nothing more later.
    sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (15, '二公司录入', 2, -1), (16, '总部录入', 0, -1);"
        "INSERT INTO rightsitm (userid, id, item_id) VALUES (15, 178, -1), (15, 178, 1), (15, 178, 7), (15, 68, -1),"
        " (15, 68, 1), (15, 68, 7), (16, -1, 4), (16, 90, -1), (16, 90, 4)");
    // Rows inserted by SQL carry no password, so each user needs a stored hash before the logons
    // that follow.
    for (int32_t user : {15, 16})
        passwordStore()->SetHash(user, PasswordHash::hash(QStringLiteral("secret")));
    // This session stays open through the granting of rights below, which shows that a right
    // counts from the next write on, without a new logon.
    auto clerk = logon(15);
    auto head = logon(16);
    // A new partner as the partner window sends it: every field loaded,
    // those the user left alone empty.
    const auto partner = [&](const char *table, int number, const std::vector<std::pair<const char16_t *, int>> &set,
                             WireTestClient *client) {
        // A query that matches no row brings the table's columns without data, so Append starts a
        // row in which each field not set below stays null.
        ClientDataSet rows;
        load(rows, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(QString::fromLatin1(table)), client);
        rows.Append();
        rows.FieldByName(u"CORPNO").SetAsInteger(2);
        rows.FieldByName(u"CUSTNO").SetAsInteger(number);
        rows.FieldByName(u"COMPANY").SetAsString(QStringLiteral("新单位%1").arg(number));
        // The values of the case are set after this, so a case that passes STATE overrides the 0.
        rows.FieldByName(u"STATE").SetAsInteger(0);
        for (const auto &[field, value] : set)
            rows.FieldByName(field).SetAsInteger(value);
        // Posts the row into the data set before the set is sent.
        rows.Post();
        return apply({{QString::fromLatin1(table), &rows}}, client);
    };
    // A company as the company window adds it.
    const auto company = [&](int number, const QString &method, int negative) {
        // CORPNO stands in the key and again among the values, so the new row receives the number
        // it is looked up by. JJFS and FKC are the two settings under test.
        return writeValue(QStringLiteral("CORP"), QStringLiteral("CORPNO"),
                          QStringLiteral("CORPNO;DESCRIPTION;TREENO;UP_NO;JJFS;FKC"), {Variant(number)},
                          {Variant(number), Variant(QStringLiteral("新公司%1").arg(number)), Variant(1), Variant(0),
                           Variant(method), Variant(negative)},
                          3, head.get());
    };
    // The cases keep this plain pointer; the session itself lives to the end of the test.
    WireTestClient *c = clerk.get();
    // The order counts: the first five are sent a second time, by index, once the clerk has his
    // rights. The company case goes through the other session, whose rights do not grow, so it has
    // to stay last.
    const struct {
        const char *what;
        std::function<MessageReader()> send;
        const char *error;
    } refused[] = {
        {"a customer's opening figure",
         [&] {
             // Every other field goes out as null; the one value that is not a default is what the
             // guard answers to.
             return partner("CUST", 20, {{u"QCYSKYE", 500}}, c);
         },
         "对不起，您没有修改客户的期初数据的权限"},
        {"a customer's credit limit",
         [&] {
             // The credit limit has a right apart from the opening figures, so holding one of the
             // two would not do for the other.
             return partner("CUST", 21, {{u"CREDITLMT", 5000}}, c);
         },
         "对不起，您没有修改客户的信用额度的权限"},
        {"a supplier's opening figure",
         [&] {
             // Suppliers have their own rights and refusal texts, which is why the case is
             // repeated for the other table.
             return partner("KESH", 22, {{u"QCYFKYE", 300}}, c);
         },
         "对不起，您没有修改供应商的期初数据的权限"},
        {"a supplier added stopped",
         [&] {
             // The helper's STATE of 0 is overwritten with 1. A partner added as stopped needs the
             // same right as stopping an existing one.
             return partner("KESH", 23, {{u"STATE", 1}}, c);
         },
         "对不起，您没有修改供应商的停用状态的权限"},
        {"a credit limit in the client's own SQL",
         [&] {
             // Names four columns only, so the rest take the table's defaults and not null. That
             // difference shows in the expected figures at the end.
             return execSql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, CREDITLMT)"
                                           " VALUES (2, 24, '新单位24', 5000)"),
                            c);
         },
         "对不起，您没有修改客户的信用额度的权限"},
        {"a company's settings", [&] { return company(5, QStringLiteral("移动加权平均"), 1); },
         "对不起，您没有修改公司的公司设置的权限"},
    };
    // "-" for an empty figure.
    const QString partners = QStringLiteral(
        "SELECT concat_ws(' | ',"
        " (SELECT string_agg(concat_ws(',', custno, COALESCE(qcyskye::float8::text, '-'),"
        "  COALESCE(creditlmt::float8::text, '-')), ';' ORDER BY custno) FROM cust WHERE custno >= 20),"
        " (SELECT string_agg(concat_ws(',', custno, COALESCE(qcyfkye::float8::text, '-'), state), ';'"
        "  ORDER BY custno) FROM kesh WHERE custno >= 20),"
        " (SELECT string_agg(concat_ws(',', corpno, jjfs, fkc), ';' ORDER BY corpno) FROM corp WHERE corpno >= 4))");
    // The numbers used here are free again afterwards if the refusals hold, which the second
    // sending relies on.
    for (const auto &k : refused) {
        MessageReader r = k.send();
        EXPECT_NE(r.code(), 0) << k.what;
        EXPECT_EQ(errorOf(r), k.error) << k.what;
    }
    // With no row from number 20, or company 4, upwards, each aggregate is null and concat_ws
    // returns an empty string. Any partner or company that got in despite its refusal would show
    // here.
    EXPECT_EQ(text(partners), QString());

    const auto ok = [](MessageReader r, const char *what) { EXPECT_EQ(r.code(), 0) << what << ": " << errorOf(r); };
    // Zero is sent openly for two opening figures and passes without the right, just as null does
    // for the credit limit: both count as leaving the figure alone.
    ok(partner("CUST", 30, {{u"QCYSKYE", 0}, {u"QCYKFPYE", 0}}, c), "a customer at the defaults");
    // Sets nothing beyond the helper's own fields, so the opening figure arrives as null and is
    // stored as null.
    ok(partner("KESH", 31, {}, c), "a supplier at the defaults");
    // The same helper as in the refused case, with the cost method and the 0 that need no right
    // for settings. The refusal thus came from the values, not from naming the columns.
    ok(company(4, QStringLiteral("进价核算"), 0), "a company with the window's cost method");
    // Four rights for five cases: the credit limit by data set and by SQL fall under the same one.
    sql("INSERT INTO rightsitm (userid, id, item_id) VALUES (15, 178, 14), (15, 178, 9), (15, 68, 9), (15, 68, 8)");
    // Stops before the company's case, which would still be refused.
    for (int i = 0; i < 5; ++i)
        ok(refused[i].send(), refused[i].what);
    // Customer 20 has his 500 and no credit limit, 21 the reverse. Customer 24 shows 0 and not "-"
    // for the opening figure, because his INSERT left the column out and the default applied,
    // while the data set sent null for 21. Supplier 23 has state 1, and company 4 is there with
    // its method while 5 is not.
    EXPECT_EQ(text(partners).toStdString(),
              "20,500,-;21,-,5000;24,0,5000;30,0,- | 22,300,0;23,-,1;31,-,0 | 4,进价核算,0");
}

// A table or column the catalogue declares no write for is written by no
// session, and every declared right has its guard.
TEST_F(SessionWritesTest, TheEnginesPrivilegesAndGuardsAreTheDeclaredOnes)
{
    // The declarations are read from the catalogue's files and the other side from PostgreSQL's
    // own system tables, so a mistake in applying them cannot hide in both.
    const CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    // The names of the two login roles are derived from the owner's name, so the test has to ask
    // which owner it runs under.
    const QString owner = text(QStringLiteral("SELECT current_user"));
    const QString ordinary = DbLoginRole(owner, DbLogin::Ordinary);
    const QString rights = DbLoginRole(owner, DbLogin::RightsAdmin);
    // Writes rights 68,2 and 68,9 as "68,2 68,9": a comma inside a pair, a space between pairs.
    // The guards' arguments read below are brought into this form, or this form into theirs.
    const auto rightsText = [](const QList<SessionRight> &list) {
        QStringList out;
        for (const SessionRight &r : list)
            out << QString::number(r.module) + u',' + QString::number(r.item);
        return out.join(u' ');
    };
    // The users' schema is matched with the ordinary tables and the catalogue schema with the
    // master tables. Some guards exist in the first alone, which the loops below test by name.
    const std::vector<std::pair<QString, QList<CatalogueTable>>> schemas = {
        {schema(), files.tables}, {catalogueSchema(), files.masterTableList()}};
    for (const auto &entry : schemas) {
        const QString &ns = entry.first;
        const QList<CatalogueTable> &tables = entry.second;
        // Each role's writes of every table in the schema, one line a table.
        const auto held = [&](const QString &role) {
            // has_table_privilege counts what a role holds through membership as well as its own
            // grants. TRUNCATE is asked for although declared() can never produce it, so a role
            // that holds it makes the comparison fail. Updates are listed by column, in the order
            // of the table's columns, which must therefore match the order in the catalogue.
            const DbResult r = db().Query(
                QStringLiteral("SELECT upper(c.relname), concat_ws(' ',"
                               " CASE WHEN has_table_privilege($1, c.oid, 'INSERT') THEN 'INSERT' END,"
                               " CASE WHEN has_table_privilege($1, c.oid, 'DELETE') THEN 'DELETE' END,"
                               " CASE WHEN has_table_privilege($1, c.oid, 'TRUNCATE') THEN 'TRUNCATE' END,"
                               " (SELECT 'UPDATE(' || string_agg(upper(a.attname), ',' ORDER BY a.attnum) || ')'"
                               "  FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
                               "  AND has_column_privilege($1, c.oid, a.attnum, 'UPDATE')))"
                               " FROM pg_class c WHERE c.relnamespace = $2::regnamespace AND c.relkind = 'r'"),
                {Variant(role), Variant(ns)});
            QStringList out;
            // A table without any write gives an empty text and is left out, as it is in
            // declared().
            for (int i = 0; i < r.rowCount(); ++i)
                if (!r.text(i, 1).isEmpty())
                    out << r.text(i, 0) + u' ' + r.text(i, 1);
            // Sorted here and not in SQL, so both lists follow the same order whatever the
            // database's collation.
            out.sort();
            return out;
        };
        // Builds the same lines from the declarations, for the ordinary role with false and for
        // the rights role with true.
        const auto declared = [&](bool rightsRole) {
            QStringList out;
            for (const CatalogueTable &t : tables) {
                // Tables marked rightsRole are closed to the ordinary role except through a column
                // group with an ownRowColumn; the rights role may insert and delete in them
                // whatever the insert and remove flags say.
                const SessionWrites &w = t.session;
                // A rights table's writes are the rights role's, but for a
                // user's own row.
                const bool own = !w.rightsRole;
                // Filled in the order INSERT, DELETE, UPDATE, the order in which held() joins its
                // texts; any other order would make equal privileges compare as different.
                QStringList ops;
                if ((own && w.insert) || (rightsRole && w.rightsRole))
                    ops << QStringLiteral("INSERT");
                if ((own && w.remove) || (rightsRole && w.rightsRole))
                    ops << QStringLiteral("DELETE");
                QStringList columns;
                for (const CatalogueColumn &c : t.liveColumns()) {
                    // On a rights table the rights role gets every live column but the computed
                    // ones. On other tables both roles get the plain columns, if updates are
                    // declared.
                    bool writes = (rightsRole && w.rightsRole && !w.computed.contains(c.name, Qt::CaseInsensitive))
                        || (own && w.update && w.plainColumns(t).contains(c.name));
                    // Columns in a group are granted besides the plain ones, since the group's
                    // guard checks the right later. On a rights table a group counts only if it is
                    // tied to the user's own row.
                    for (const SessionWrites::ColumnGroup &g : w.groups)
                        writes = writes
                            || ((own || !g.ownRowColumn.isEmpty()) && g.columns.contains(c.name, Qt::CaseInsensitive));
                    if (writes)
                        columns << c.name.toUpper();
                }
                // No UPDATE() with empty brackets: the SQL side gives null for a table without
                // writable columns, and concat_ws drops it.
                if (!columns.isEmpty())
                    ops << QStringLiteral("UPDATE(") + columns.join(u',') + u')';
                if (!ops.isEmpty())
                    out << t.name.toUpper() + u' ' + ops.join(u' ');
            }
            out.sort();
            return out;
        };
        // Whole lists are compared, so a privilege too many fails just as one too few does.
        EXPECT_EQ(held(ordinary), declared(false)) << ns.toStdString();
        EXPECT_EQ(held(rights), declared(true)) << ns.toStdString();

        // The statement guards: table, event, columns and the rights they take.
        const DbResult r = db().Query(
            QStringLiteral(
                "SELECT upper(c.relname), CASE WHEN t.tgtype & 4 <> 0 THEN 'INSERT'"
                " WHEN t.tgtype & 8 <> 0 THEN 'DELETE' ELSE 'UPDATE' END,"
                " COALESCE((SELECT string_agg(upper(a.attname), ',' ORDER BY upper(a.attname) COLLATE \"C\")"
                "  FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum = ANY (t.tgattr)), ''),"
                " array_to_string((array_remove(string_to_array(encode(t.tgargs, 'escape'), '\\000'), ''))[2:],"
                "  ',')"
                " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid"
                " WHERE c.relnamespace = $1::regnamespace AND p.proname IN ('qov_write_guard', 'qov_rights_guard')"
                " AND t.tgtype & 1 = 0 AND t.tgtype & 2 <> 0"),
            {Variant(ns)});
        // In the query above, tgtype is a set of bits: 1 for row level, 2 for BEFORE, 4 for
        // INSERT, 8 for DELETE, 16 for UPDATE. Bit 1 clear and 2 set picks guards that run once,
        // before the statement. The arguments are zero-separated, and the slice from 2 skips the
        // refusal text.
        QStringList guards;
        for (int i = 0; i < r.rowCount(); ++i) {
            QStringList pairs;
            // The arguments are one flat list: 68,2,68,9 becomes the pairs "68,2" and "68,9".
            // Skipping empty parts makes a guard without rights give no pair instead of one empty
            // entry.
            const QStringList values = r.text(i, 3).split(u',', Qt::SkipEmptyParts);
            for (int v = 0; v + 1 < values.size(); v += 2)
                pairs << values.at(v) + u',' + values.at(v + 1);
            // One line for each guard: table, event, columns and rights, with the columns empty
            // where the guard watches the whole statement.
            guards << QStringList{r.text(i, 0), r.text(i, 1), r.text(i, 2), pairs.join(u' ')}.join(u'|');
        }
        guards.sort();
        QStringList expected;
        for (const CatalogueTable &t : tables) {
            const SessionWrites &w = t.session;
            // Columns are put in upper case and sorted by code unit, which matches the "C"
            // collation in the query. An operation that names no right adds no line, as it is
            // expected to have no guard.
            const auto add = [&](const char *event, const QStringList &columns, const QList<SessionRight> &list) {
                QStringList sorted;
                for (const QString &c : columns)
                    sorted << c.toUpper();
                sorted.sort();
                if (!list.isEmpty())
                    expected << QStringList{t.name.toUpper(), QString::fromLatin1(event), sorted.join(u','),
                                            rightsText(list)}
                                    .join(u'|');
            };
            // Inserts and deletes are guarded without a column list; what a new row may contain is
            // the business of the new-row guards further down.
            if (w.insert)
                add("INSERT", {}, w.insertRights);
            // The plain columns share one guard, and each group has one of its own, so an update
            // that touches both has to satisfy both rights.
            if (w.update)
                add("UPDATE", w.plainColumns(t), w.updateRights);
            for (const SessionWrites::ColumnGroup &g : w.groups)
                add("UPDATE", g.columns, g.rights);
            // The delete guard also takes the rights declared under withUser, joined after the
            // table's own in that order.
            if (w.remove)
                add("DELETE", {}, w.deleteRights + w.withUser.deleteRights);
        }
        expected.sort();
        EXPECT_EQ(guards, expected) << ns.toStdString();

        // The new-row guards: per table the columns a new row leaves at
        // their defaults, with the rights that lift it (none: computed).
        const DbResult rows =
            db().Query(QStringLiteral("SELECT upper(c.relname), encode(t.tgargs, 'escape') FROM pg_trigger t"
                                      " JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid"
                                      " WHERE c.relnamespace = $1::regnamespace AND p.proname = 'qov_computed_guard'"
                                      " AND t.tgtype & 1 <> 0 AND t.tgtype & 4 <> 0 AND t.tgtype & 24 = 0"),
                       {Variant(ns)});
        // Here the row bit and INSERT are set, and the mask 24 excludes DELETE (8) and UPDATE
        // (16), which leaves guards that fire for new rows alone.
        QStringList newRows;
        for (int i = 0; i < rows.rowCount(); ++i) {
            // The arguments as the engine keeps them: zero-separated, and
            // escaped by encode() from octal.
            const QByteArray escaped = rows.text(i, 1).toUtf8();
            // Undone by hand, because the refusal texts and defaults may hold any character and
            // empty arguments count here. Splitting comes after the unescaping, on the real zero
            // bytes.
            QByteArray raw;
            for (qsizetype p = 0; p < escaped.size(); ++p) {
                // A doubled backslash has to be tested first. Taken as the start of an octal code,
                // its second half and the characters after it would be misread.
                if (escaped.at(p) == '\\' && p + 1 < escaped.size() && escaped.at(p + 1) == '\\') {
                    raw += '\\';
                    ++p;
                } else if (escaped.at(p) == '\\' && p + 3 < escaped.size()) {
                    // Three octal digits make one byte: \000 becomes the separator and \344 the
                    // byte 0xE4, one piece of a UTF-8 character. The text is decoded only when the
                    // bytes are together again.
                    raw += static_cast<char>(escaped.mid(p + 1, 3).toInt(nullptr, 8));
                    p += 3;
                } else {
                    raw += escaped.at(p);
                }
            }
            // Empty parts are kept, unlike in the queries that use array_remove: an empty list of
            // rights and an empty default each hold a position.
            QStringList a;
            for (const QByteArray &part : raw.split('\0'))
                a << QString::fromUtf8(part);
            // One trigger may carry several records of a text, the rights, a count n, and n pairs
            // of column and default. With n = 2 the columns sit at k+3 and k+5, their defaults at
            // k+4 and k+6, and the next record starts at k+7. The empty part after the last
            // separator is too short for a record and ends the loop.
            for (int k = 0; k + 2 < a.size();) {
                const int n = a.at(k + 2).toInt();
                QStringList columns;
                for (int j = 0; j < n; ++j)
                    columns << a.at(k + 3 + 2 * j).toUpper() + u'=' + a.at(k + 4 + 2 * j);
                // The record's first text is left out of the line, so its wording is not compared
                // here.
                newRows << QStringList{rows.text(i, 0), columns.join(u','), a.at(k + 1)}.join(u'|');
                k += 3 + 2 * n;
            }
        }
        newRows.sort();
        QStringList declaredNewRows;
        for (const CatalogueTable &t : tables) {
            const SessionWrites &w = t.session;
            // Tables to which no session adds rows need no such guard; a rights table counts even
            // without the insert flag, since the rights role inserts there.
            if (!w.insert && !w.rightsRole)
                continue;
            const auto add = [&](const QStringList &names, const QList<SessionRight> &list) {
                QStringList columns;
                // The column is taken as found: a declaration that names an unknown one is refused
                // when the catalogue is read, as the last test shows.
                for (const QString &c : names)
                    columns << c.toUpper() + u'=' + t.column(c)->defaultValue;
                // This guard keeps its rights as one comma-separated argument, so "178,9 178,14"
                // is turned into "178,9,178,14" to match.
                declaredNewRows
                    << QStringList{t.name.toUpper(), columns.join(u','), rightsText(list).replace(u' ', u',')}.join(
                           u'|');
            };
            // An empty list of rights means that nothing lifts the guard, which is what sets a
            // computed column apart from a group.
            if (!w.computed.isEmpty())
                add(w.computed, {});
            for (const SessionWrites::ColumnGroup &g : w.groups) {
                // Needless where every right to add a row is one of the group's.
                bool implied = !w.insertRights.isEmpty();
                // With 68,1 as the right to add and a group under 68,1 and 68,9, whoever adds a
                // row already holds one of the group's rights, so a guard could never refuse. If a
                // single right to add lies outside the group, the guard is needed. Starting from
                // false where no right is declared keeps the guard for a table that anyone may add
                // to.
                for (const SessionRight &r : w.insertRights)
                    implied = implied && rightsText(g.rights).split(u' ').contains(rightsText({r}));
                // A group without rights gets none here either, as there is no right to ask for.
                if (!g.rights.isEmpty() && !implied)
                    add(g.columns, g.rights);
            }
        }
        declaredNewRows.sort();
        EXPECT_EQ(newRows, declaredNewRows) << ns.toStdString();

        // The granted stores' row guards: table, the columns that fire them,
        // the document types they keep to, and the store and company pairs.
        const DbResult stores = db().Query(
            QStringLiteral("SELECT upper(c.relname),"
                           " (SELECT string_agg(upper(a.attname), ',' ORDER BY upper(a.attname) COLLATE \"C\")"
                           "  FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum = ANY (t.tgattr)),"
                           " COALESCE((SELECT string_agg(m[1], ', ') FROM regexp_matches(substring("
                           "  pg_get_triggerdef(t.oid) from ' WHEN (.*) EXECUTE '), '([0-9]+)', 'g') m), ''),"
                           " upper(array_to_string(array_remove(string_to_array(encode(t.tgargs, 'escape'), '\\000'),"
                           " ''), ','))"
                           " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid"
                           " WHERE c.relnamespace = $1::regnamespace AND p.proname = 'qov_store_guard'"
                           " AND t.tgtype & 1 <> 0 AND t.tgtype & 4 <> 0 AND t.tgtype & 16 <> 0"),
            {Variant(ns)});
        // The document types are not arguments but part of the trigger's WHEN condition, so the
        // query picks the numbers out of its printed definition. The bits ask for a row trigger
        // that covers both INSERT and UPDATE.
        QStringList storeGuards;
        for (int i = 0; i < stores.rowCount(); ++i)
            storeGuards << QStringList{stores.text(i, 0), stores.text(i, 1), stores.text(i, 2), stores.text(i, 3)}.join(
                u'|');
        storeGuards.sort();
        QStringList declaredStores;
        for (const CatalogueTable &t : tables) {
            const SessionWrites &w = t.session;
            // Guards for granted stores are expected in the users' schema only; in the other one
            // the list must come out empty on both sides.
            if (w.grantedStores.isEmpty() || ns != schema())
                continue;
            QStringList columns;
            QStringList pairs;
            // Two stores may share one company column. With stores A and B under CORPNO the
            // trigger watches A, B and CORPNO, each once, while its arguments are
            // A,CORPNO,B,CORPNO, with the company repeated for each pair.
            for (const SessionWrites::GrantedStore &g : w.grantedStores) {
                for (const QString &c : {g.store.toUpper(), g.company.toUpper()})
                    if (!columns.contains(c))
                        columns << c;
                pairs << g.store.toUpper() << g.company.toUpper();
            }
            // Only the watched columns are sorted; the pairs keep the declared order, since they
            // are compared with the arguments as stored.
            columns.sort();
            // Joined with a comma and a space, as the query joins the numbers it finds.
            QStringList types;
            for (int type : w.grantedStoreTypes)
                types << QString::number(type);
            declaredStores << QStringList{t.name.toUpper(), columns.join(u','), types.join(QStringLiteral(", ")),
                                          pairs.join(u',')}
                                  .join(u'|');
        }
        declaredStores.sort();
        EXPECT_EQ(storeGuards.join(u' '), declaredStores.join(u' ')) << ns.toStdString();

        // The type guards of tables holding several windows' documents:
        // table, event and the rights they take, after each statement.
        const DbResult typed = db().Query(
            QStringLiteral("SELECT upper(c.relname), CASE WHEN t.tgtype & 4 <> 0 THEN 'INSERT'"
                           " WHEN t.tgtype & 8 <> 0 THEN 'DELETE' ELSE 'UPDATE' END,"
                           " array_to_string((array_remove(string_to_array(encode(t.tgargs, 'escape'), '\\000'),"
                           " ''))[2:], ',')"
                           " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid"
                           " WHERE c.relnamespace = $1::regnamespace AND p.proname = 'qov_type_guard'"
                           " AND t.tgtype & 1 = 0 AND t.tgtype & 2 = 0"),
            {Variant(ns)});
        // Bits 1 and 2 are both clear here, which means after the statement and once for it.
        QStringList typeGuards;
        for (int i = 0; i < typed.rowCount(); ++i) {
            QStringList pairs;
            // The query has already dropped the refusal text, so the list starts with the first
            // right's module.
            const QStringList values = typed.text(i, 2).split(u',', Qt::SkipEmptyParts);
            for (int v = 0; v + 1 < values.size(); v += 2)
                pairs << values.at(v) + u',' + values.at(v + 1);
            typeGuards << QStringList{typed.text(i, 0), typed.text(i, 1), pairs.join(u' ')}.join(u'|');
        }
        typeGuards.sort();
        QStringList declaredTypes;
        for (const CatalogueTable &t : tables) {
            const SessionWrites &w = t.session;
            if (!w.rightsByType || ns != schema())
                continue;
            // Walks the three operations with their flags and lists. Pointers to the lists are
            // held, so nothing is copied, and they stay valid because the tables outlive the loop.
            for (const auto &[on, event, list] : {std::tuple{w.insert, "INSERT", &w.insertRights},
                                                  {w.update, "UPDATE", &w.updateRights},
                                                  {w.remove, "DELETE", &w.deleteRights}})
                if (on && !list->isEmpty())
                    declaredTypes << QStringList{t.name.toUpper(), QString::fromLatin1(event), rightsText(*list)}.join(
                        u'|');
        }
        declaredTypes.sort();
        // Two empty lists would compare as equal and prove nothing, so the users' schema must
        // declare at least one such table.
        EXPECT_FALSE(declaredTypes.isEmpty() && ns == schema());
        EXPECT_EQ(typeGuards, declaredTypes) << ns.toStdString();

        // The guards of rows under a right by their values and of documents'
        // partners: table, guard, events, the columns that fire it and its
        // arguments past the refusal (the partner guard has none).
        const DbResult others = db().Query(
            QStringLiteral(
                "SELECT upper(c.relname), p.proname, concat_ws(',',"
                " CASE WHEN t.tgtype & 4 <> 0 THEN 'INSERT' END, CASE WHEN t.tgtype & 16 <> 0 THEN 'UPDATE' END,"
                " CASE WHEN t.tgtype & 8 <> 0 THEN 'DELETE' END),"
                " COALESCE((SELECT string_agg(upper(a.attname), ',') FROM pg_attribute a"
                "  WHERE a.attrelid = c.oid AND a.attnum = ANY (t.tgattr)), ''),"
                " array_to_string((array_remove(string_to_array(encode(t.tgargs, 'escape'), '\\000'),"
                "  ''))[CASE WHEN p.proname = 'qov_partner_guard' THEN 1 ELSE 2 END:], ',')"
                " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_proc p ON p.oid = t.tgfoid"
                " WHERE c.relnamespace = $1::regnamespace"
                " AND p.proname IN ('qov_row_right_guard', 'qov_partner_guard', 'qov_used_by_guard')"),
            {Variant(ns)});
        // The slice in the query starts at 1 for the partner guard and at 2 for the others, which
        // carry a refusal text in front.
        QStringList otherGuards;
        for (int i = 0; i < others.rowCount(); ++i)
            otherGuards << QStringList{others.text(i, 0), others.text(i, 1), others.text(i, 2), others.text(i, 3),
                                       others.text(i, 4)}
                               .join(u'|');
        otherGuards.sort();
        QStringList declaredOthers;
        for (const CatalogueTable &t : tables) {
            const SessionWrites &w = t.session;
            if (ns != schema())
                continue;
            const QString name = t.name.toUpper();
            for (const SessionWrites::RowRight &r : w.rowRights) {
                // A right that depends on a column's value needs one guard for INSERT and UPDATE
                // together, fired by that column; deletes are not covered by it.
                if (!r.byKind) {
                    declaredOthers << QStringList{name, QStringLiteral("qov_row_right_guard"),
                                                  QStringLiteral("INSERT,UPDATE"), r.column.toUpper(),
                                                  rightsText(r.rights).replace(u' ', u',')}
                                          .join(u'|');
                    continue;
                }
                // A kind's rows: each operation's rights that are the kind's.
                for (const auto &[on, event, list] : {std::tuple{w.insert, "INSERT", &w.insertRights},
                                                      {w.update, "UPDATE", &w.updateRights},
                                                      {w.remove, "DELETE", &w.deleteRights}}) {
                    // Keeps those of the operation's rights that also belong to the kind, in the
                    // operation's order. With 68,1 and 70,1 on the insert and 70,1 and 70,2 for
                    // the kind, 70,1 remains.
                    QList<SessionRight> kind;
                    for (const SessionRight &x : *list)
                        for (const SessionRight &k : r.rights)
                            if (x.module == k.module && x.item == k.item)
                                kind << x;
                    // A guard is expected for each permitted operation, even if none of its rights
                    // is the kind's; the pair 0,-2 then stands in the arguments. The column part
                    // is empty, so an update fires it whatever column it sets.
                    if (on)
                        declaredOthers << QStringList{name, QStringLiteral("qov_row_right_guard"),
                                                      QString::fromLatin1(event), QString(),
                                                      kind.isEmpty() ? QStringLiteral("0,-2")
                                                                     : rightsText(kind).replace(u' ', u',')}
                                              .join(u'|');
                }
            }
            // Fires on updates of the listed columns alone. Its arguments, the key and the table
            // and column to look in, are stored in lower case, while the watched columns are
            // compared in upper case.
            for (const SessionWrites::UsedBy &u : w.usedBy) {
                QStringList columns;
                for (const QString &c : u.columns)
                    columns << c.toUpper();
                declaredOthers << QStringList{name, QStringLiteral("qov_used_by_guard"), QStringLiteral("UPDATE"),
                                              columns.join(u','),
                                              QStringList{u.key, u.table, u.column}.join(u',').toLower()}
                                      .join(u'|');
            }
            const SessionWrites::Partner &p = w.partner;
            // Skips the rest of the loop for tables without a partner. Anything added after this
            // point would be skipped for them as well.
            if (p.column.isEmpty())
                continue;
            const auto list = [](const QList<int> &types) {
                QStringList out;
                for (int type : types)
                    out << QString::number(type);
                return out;
            };
            // The arguments are flattened in a fixed order: column, supplier types, credit types,
            // the amount if there is one, then suppliers and customers together. Column CUSTNO
            // with supplier 96, customer 98, credit type 98 and no amount gives
            // custno,96,98,96,98. Empty lists leave no gap, because the query removes empty
            // arguments too.
            QStringList arguments = QStringList{p.column.toLower()} + list(p.suppliers) + list(p.creditTypes);
            if (!p.amount.isEmpty())
                arguments << p.amount.toLower();
            arguments += list(p.suppliers + p.customers);
            // Inserts and updates have separate guards with the same arguments, so two lines are
            // expected for each partner.
            for (const char *event : {"INSERT", "UPDATE"})
                declaredOthers << QStringList{name, QStringLiteral("qov_partner_guard"), QString::fromLatin1(event),
                                              QString(), arguments.join(u',')}
                                      .join(u'|');
        }
        declaredOthers.sort();
        // As with the type guards, this keeps two empty lists from passing as a match in the
        // users' schema.
        EXPECT_FALSE(declaredOthers.isEmpty() && ns == schema());
        EXPECT_EQ(otherGuards.join(u' ').toStdString(), declaredOthers.join(u' ').toStdString()) << ns.toStdString();
    }
}

// A structure check of "数据库维护" while clerks work keeps the guards and
// policies that are right as they are: it waits for no clerk's open
// transaction, and no session meets a table without them. One that is
// missing or was made by another statement is made anew.
TEST_F(SessionWritesTest, AStructureCheckWhileAClerkWorksKeepsTheGuardsThatAreRight)
{
    // Lists each guard and policy as table.name=oid. An object that is dropped and made again gets
    // a new oid, so equal texts prove that it was left in place, not just that one of that name
    // exists. The backslash makes the underscore in LIKE a plain character.
    const auto objects = [&] {
        return text(QStringLiteral(
            "SELECT string_agg(x, ' ' ORDER BY x) FROM (SELECT c.relname || '.' || t.tgname || '=' || t.oid AS x"
            " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid WHERE t.tgname LIKE 'qov\\_%'"
            " AND NOT t.tgisinternal UNION ALL SELECT c.relname || '.' || p.polname || '=' || p.oid"
            " FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid) s"));
    };
    const QString before = objects();
    // One guard and one policy are checked by name first, because the second half of the test
    // damages exactly these two.
    ASSERT_TRUE(before.contains(QStringLiteral("bscargo.qov_w_insert=")));
    ASSERT_TRUE(before.contains(QStringLiteral("cust.qov_company_read=")));

    auto clerk = logon(8);
    // Keeps the transaction open, so that the locks of the next statement last until the rollback.
    ASSERT_EQ(call(CMD_START_TRANSACTION, {}, clerk.get()).code(), 0);
    // PostgreSQL locks each table a query names until the transaction ends, however few rows come
    // back. Dropping a trigger on one of them needs an exclusive lock and would have to wait.
    ASSERT_EQ(execSql(QStringLiteral("SELECT 1 FROM bscargo, bscitems, cargo, kesh, cust, users, rightsitm LIMIT 1"),
                      clerk.get())
                  .code(),
              0);
    // The check the window asks for, on the server's own connections.
    const auto check = [&] {
        // Runs in a thread of its own, so the test can put a limit on the wait and act for the
        // clerk meanwhile.
        return std::async(std::launch::async, [&] {
            CatalogueSync(db(), system(), catalogueSchema()).SyncUserDatabaseWithCatalogue();
        });
    };
    // The future has to be kept: one from std::async waits in its destructor, so dropping it here
    // would wait for the check with the transaction still open.
    std::future<void> done = check();
    const bool waited = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Not an ASSERT, because the rollback below has to follow in any case: it frees a check that
    // did wait, and leaving the test before it would block on the future.
    EXPECT_TRUE(waited) << "the check waited for the clerk's transaction";
    ASSERT_EQ(call(CMD_ROLLBACK, {}, clerk.get()).code(), 0);
    // Waits for the end and passes on any exception thrown in the check.
    done.get();
    EXPECT_EQ(objects(), before);

    // Two kinds of damage: a guard that is missing, and a policy that is present but whose comment
    // no longer matches. The second shows that the comment is what the check goes by when it
    // decides whether an object is up to date.
    db().ExecuteSql(QStringLiteral("DROP TRIGGER qov_w_insert ON bscargo"));
    db().ExecuteSql(QStringLiteral("COMMENT ON POLICY qov_company_read ON cust IS 'an earlier statement'"));
    // No clerk's transaction is open now, so the check may take the locks it needs to make things
    // anew.
    check().get();
    const QString after = objects();
    EXPECT_TRUE(after.contains(QStringLiteral("bscargo.qov_w_insert=")));
    EXPECT_NE(after, before);
    // Collects the entries of the new list that were not in the old one with the same oid, then
    // cuts the oid off. A remade object counts as changed even though its name is the same.
    QStringList changed;
    const QStringList was = before.split(u' ');
    for (const QString &o : after.split(u' ')) {
        if (!was.contains(o))
            changed << o.section(u'=', 0, 0);
    }
    // Just the two damaged objects, in the order the query sorts them. A third name would mean
    // that the check had also remade something that was right.
    EXPECT_EQ(changed.join(u' '), QStringLiteral("bscargo.qov_w_insert cust.qov_company_read"));
    // The remade guard refuses as before.
    auto stranger = logon(13);
    // Goes on to test that the new trigger works and is not merely present: a document head of
    // type 96 for company 2, sent by user 13.
    ClientDataSet head;
    load(head, QStringLiteral("SELECT * FROM bscargo WHERE 1=0"), stranger.get());
    head.Append();
    head.FieldByName(u"CORPNO").SetAsInteger(2);
    head.FieldByName(u"DJLX").SetAsInteger(96);
    head.FieldByName(u"DJBH").SetAsString(QStringLiteral("R1"));
    head.Post();
    // The reply's code and the table are both looked at, since a refusal that left the row behind
    // would still be wrong.
    EXPECT_NE(apply({{QStringLiteral("BSCARGO"), &head}}, stranger.get()).code(), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM bscargo WHERE djbh = 'R1'")), QStringLiteral("0"));
}

// A table the structure check makes while clerks work is closed to them
// until its privileges, guards and policies are in place, not open to
// every write and every company's rows in between.
TEST_F(SessionWritesTest, ATableTheStructureCheckMakesIsClosedUntilItsGuardsAreIn)
{
    // The check can only be observed making a table if one is absent; this one is missing from
    // here until the check creates it.
    db().ExecuteSql(QStringLiteral("DROP TABLE tjd_order"));
    // Holds the check where it is about to apply the privileges; gone
    // before the check is waited for, should the test stop early.
    std::future<void> done;
    // Locals go in reverse order, so this connection, declared after the future, closes first and
    // gives up its lock; the future's destructor can then wait for a check that is free to finish.
    // With the two declarations swapped, an ASSERT that fails below would hang the test.
    const std::unique_ptr<DbConnection> holder = newConnection();
    holder->Open();
    // The advisory lock lasts as long as its transaction. Without BEGIN it would be released as
    // soon as the statement ended.
    holder->ExecuteSql(QStringLiteral("BEGIN"));
    // The check asks for the same key before it applies privileges, so it stops there, with the
    // table already made.
    holder->ExecuteSql(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('qov_privileges'))"));
    done = std::async(std::launch::async,
                      [&] { CatalogueSync(db(), system(), catalogueSchema()).SyncUserDatabaseWithCatalogue(); });
    // The table appears in pg_class for other connections once the making of it is committed,
    // which is the moment the test waits for.
    const QString made = QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                                        " WHERE n.nspname = $1 AND c.relname = 'tjd_order'");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Under PostgreSQL's default isolation each query in the open transaction sees what was
    // committed before it, so polling from here works. The deadline ends the loop if the check
    // fails early.
    while (holder->Query(made, {Variant(schema())}).text(0, 0) != QStringLiteral("1")
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asked again, because the loop also ends when time runs out.
    ASSERT_EQ(holder->Query(made, {Variant(schema())}).text(0, 0), QStringLiteral("1")) << "the check made no table";
    const QString insert = QStringLiteral("INSERT INTO TJD_ORDER (CORPNO, DJLX, DJBH, STATE) VALUES (1, 1, 'T1', 0)");
    const QString read = QStringLiteral("SELECT * FROM TJD_ORDER");
    auto clerk = logon(13);
    // The check is still held at the lock at this point, so what refuses the clerk is the state in
    // which the table was created.
    EXPECT_NE(execSql(insert, clerk.get()).code(), 0) << "written before its guards";
    ClientDataSet rows;
    // Reading has to fail as a whole. An empty result would not do, since it could come from a
    // table that is open but has no rows yet.
    EXPECT_NE(openDataSet(read, 0xFFFF, -1, clerk.get()).code(), 0) << "read before its policies";
    // Gives up the advisory lock and lets the check go on to the privileges, guards and policies.
    holder->ExecuteSql(QStringLiteral("COMMIT"));
    done.get();
    // Then as the catalogue declares it: read-only, and by company.
    EXPECT_NE(execSql(insert, clerk.get()).code(), 0);
    // Put in by the owner's connection, because no session may write here. The row belongs to
    // company 1.
    db().ExecuteSql(QStringLiteral("INSERT INTO tjd_order (corpno, djlx, djbh, state) VALUES (1, 1, 'T1', 0)"));
    // Now the read succeeds, where it was refused before, and the policy hides the row: no error,
    // but a count of 0.
    load(rows, read, clerk.get());
    EXPECT_EQ(rows.RecordCount(), 0);
}

// A writer that waits for the privileges while they wait for his table: the
// engine stops one of the two, and when it stops the privileges they are
// made again once he is through.
TEST_F(SessionWritesTest, PrivilegesStoppedByADeadlockAreMadeAgain)
{
    // Takes whichever guard on kesh comes first by name, so the test does not depend on one
    // particular guard.
    const QString guard = db().Query(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = 'kesh'::regclass"
                                                    " AND tgname LIKE 'qov%' ORDER BY 1 LIMIT 1"))
                              .text(0, 0);
    ASSERT_FALSE(guard.isEmpty());
    // A guard whose statement no longer matches is made anew, which locks its table.
    db().ExecuteSql(QStringLiteral("COMMENT ON TRIGGER %1 ON kesh IS 'earlier'").arg(guard));
    // A connection of its own, since its transaction has to stay open while the privileges are
    // applied on another.
    const std::unique_ptr<DbConnection> writer = newConnection();
    writer->Open();
    writer->ExecuteSql(QStringLiteral("BEGIN"));
    // An uncommitted insert holds a lock on kesh that conflicts with the one needed to replace a
    // trigger.
    writer->ExecuteSql(QStringLiteral("INSERT INTO kesh (corpno, custno, company) VALUES (1, 99, '写入者')"));
    // Runs beside the test: it takes the privileges' lock first, then comes to kesh and has to
    // wait for the writer.
    std::future<void> done = std::async(std::launch::async, [&] { SessionPrivileges::Apply(db()); });
    // Counts requests for a lock on kesh that have not been granted, the sign that the other side
    // has arrived there.
    const QString waiting =
        QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = 'kesh'::regclass");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The circle must be closed in this order. If the writer asked for the advisory lock before
    // the privileges were waiting on kesh, he might simply get it, and there would be no deadlock.
    while (writer->Query(waiting).text(0, 0) == QStringLiteral("0") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(writer->Query(waiting).text(0, 0), QStringLiteral("0")) << "the privileges never waited for the table";
    // Waits for the privileges' unit, which waits for this transaction.
    writer->ExecuteSql(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('qov_privileges'))"));
    // Frees both kesh and the advisory lock that the writer now holds, so the second attempt at
    // the privileges can run through.
    writer->ExecuteSql(QStringLiteral("COMMIT"));
    // get() rethrows what Apply threw, so a deadlock error that was passed on instead of being
    // tried again would fail here.
    EXPECT_NO_THROW(done.get());
    // That nothing was thrown is not enough: the guard's comment must have been replaced too,
    // which shows that the repeated attempt did the work of the stopped one.
    EXPECT_NE(db().Query(QStringLiteral("SELECT obj_description(oid, 'pg_trigger') FROM pg_trigger"
                                        " WHERE tgrelid = 'kesh'::regclass AND tgname = $1"),
                         {Variant(guard)})
                  .text(0, 0),
              QStringLiteral("earlier"));
}

// A declaration that names what the table lacks, or a right that is no
// pair, stops the catalogue from loading instead of granting by mistake.
TEST(SessionWritesDeclaration, AMistypedDeclarationIsRefusedWhenTheCatalogueIsRead)
{
    // A small table built by hand, so the cases do not depend on the real catalogue. It has no
    // DJLX column, which several cases rely on.
    CatalogueTable table;
    table.name = QStringLiteral("KESH");
    for (const char *name : {"CORPNO", "CUSTNO", "YFYE", "QCYFKYE", "OLD"}) {
        CatalogueColumn column;
        column.name = QString::fromLatin1(name);
        column.type = QStringLiteral("integer");
        // OLD is in the list but marked as dropped, to show that a declaration may not name a
        // column that is gone.
        column.dropped = column.name == QStringLiteral("OLD");
        table.columns.append(column);
    }
    // Most invalid cases differ from a valid one in a single point, so a failure tells which rule
    // gave way. Names are matched without regard to case, as the pair QCYFKYE and qcyfkye in two
    // groups shows. A column may have one role only: in one group, or computed, not both.
    const struct {
        const char *json;
        bool valid;
    } cases[] = {
        {R"({"update": [[68, 2]], "columns": [{"names": ["QCYFKYE"], "update": [[68, 9]]}], "computed": ["YFYE"]})",
         true},
        {R"({"computed": ["YFYE_TYPO"]})", false},
        {R"({"computed": ["OLD"]})", false},
        {R"({"columns": [{"names": ["QCYFKYE"], "update": []}, {"names": ["qcyfkye"], "update": []}]})", false},
        {R"({"columns": [{"names": ["YFYE"], "update": []}], "computed": ["YFYE"]})", false},
        {R"({"columns": [{"names": [], "update": []}]})", false},
        {R"({"update": [68, 2]})", false},
        {R"({"delete": [[68]]})", false},
        {R"({"maxBytes": {"YFYE": 0}})", false},
        {R"({"grantedStores": {"CUSTNO": "CORPNO"}})", true},
        {R"({"grantedStores": {"CUSTNO_TYPO": "CORPNO"}})", false},
        {R"({"grantedStores": {"CUSTNO": "OLD"}})", false},
        {R"({"grantedStores": {"CUSTNO": 1}})", false},
        {R"({"grantedStores": ["CUSTNO"]})", false},
        {R"({"grantedStoreTypes": [96]})", false},
        {R"({"grantedStores": {"CUSTNO": "CORPNO"}, "grantedStoreTypes": [96]})", false}, // no DJLX
        {R"({"update": [[96, 2]], "rightsByType": true})", false}, // no DJLX
        {R"({"rowRights": [{"column": "YFYE", "below": 0, "rights": [[68, 9]], "refusal": "不行"}]})", true},
        {R"({"rowRights": [{"column": "OLD", "below": 0, "rights": [[68, 9]], "refusal": "不行"}]})", false},
        {R"({"rowRights": [{"column": "YFYE", "rights": [[68, 9]], "refusal": "不行"}]})", false},
        {R"({"rowRights": [{"column": "YFYE", "below": 0, "rights": [], "refusal": "不行"}]})", false},
        {R"({"rowRights": [{"column": "YFYE", "below": 0, "rights": [[68, 9]]}]})", false},
        {R"({"partner": {"column": "CUSTNO", "suppliers": [96]}})", false}, // no DJLX
        {R"({"partner": {"suppliers": [96]}})", false},
        {R"({"partner": {"column": "CUSTNO"}})", false},
        {R"({"partner": {"column": "CUSTNO", "customers": [98], "creditLimit": [98]}})", false},
        {R"({"partner": {"column": "CUSTNO", "suppliers": [96], "creditLimit": [96], "amount": "YFYE"}})", false},
    };
    for (const auto &c : cases) {
        // Text that is not valid JSON would come through as an empty object without an error, so a
        // slip in a case's own spelling is easy to miss.
        const QJsonObject o = QJsonDocument::fromJson(QByteArray(c.json)).object();
        // Reading and validating are tried together, so a case does not say which of the two
        // refused it. An exception of another type is not caught and fails the test.
        bool valid = true;
        try {
            SessionWrites::fromJson(o, QStringLiteral("KESH.json")).validate(table);
        } catch (const Exception &) {
            valid = false;
        }
        // The declaration itself is printed on failure, as the cases have no names.
        EXPECT_EQ(valid, c.valid) << c.json;
    }
}

} // namespace quendix::test
