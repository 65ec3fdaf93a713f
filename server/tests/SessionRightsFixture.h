#pragma once

// The rights tests' fixture: the delivered catalogue's database with its
// users and rights, and the requests the tests send.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/WireMessage.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/UserDatabase.h"
#include "server/tests/DataServerFixture.h"
#include "server/util/PasswordHash.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quendix::test {

// The delivered catalogue's database with these users: 7 of company 1
// who may enter receipts and edit goods cards (and post receipts:
// letUserPost) and enter and post transfers between companies, 8 of
// company 1 who may only enter receipts and edit goods cards, 9 of company 2
// who may enter, post and take back receipts and edit suppliers, 3 with the
// staff window and its "设置权限", 4 inheriting from user 1, 5 inheriting
// from 3, 11 of company 2 who may read every company's data (system right
// 4), 12 of company 2 inheriting from 8, 13 a clerk of company 2 without
// rights, 14 of company 2 holding the rights of the windows that write
// partners, goods, companies, settings, cards, stored queries and print
// formats; all with password "secret". Each company a supplier, a customer
// and a store, goods A for documents.
class SessionRightsTest : public DataServerTestOn<CatalogueSchemaTest>
{
protected:
    void makeUsers() override
    {
        UserDatabase(db(), system(), catalogueSchema()).CreateUserDatabase(1, QString());
        SessionPrivileges::Apply(db());
        SessionPrivileges::Apply(system(), catalogueSchema(), schema());
        sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (7, '职员', 1, -1), (3, '人事', 0, -1),"
            " (4, '继承一号', 0, 1), (5, '继承人事', 0, 3), (8, '店员', 1, -1), (9, '二公司会计', 2, -1),"
            " (13, '二公司新人', 2, -1), (14, '二公司主管', 2, -1);"
            "INSERT INTO rightsitm (userid, id, item_id) VALUES (3, 181, -1), (3, 181, 4), (7, 96, -1),"
            " (7, 96, 1), (7, 96, 2), (7, 262, -1), (7, 262, 2), (8, 96, -1), (8, 96, 1), (8, 96, 2), (8, 262, -1),"
            " (8, 262, 2), (9, 96, -1), (9, 96, 1), (9, 96, 2), (9, 96, 4), (9, 96, 5), (9, 68, -1), (9, 68, 2),"
            " (9, 68, 7), (11, -1, 4), (11, 96, -1), (7, 122, -1), (7, 122, 1), (7, 122, 2), (7, 122, 4);"
            "INSERT INTO users (userid, nbr, corpno, rightno) VALUES (11, '二公司经理', 2, -1), (12, '二公司店员', 2, "
            "8);"
            "INSERT INTO rightsitm (userid, id, item_id) SELECT 14, r[1], r[2] FROM (VALUES (ARRAY[68, -1]),"
            " (ARRAY[68, 2]), (ARRAY[68, 7]), (ARRAY[68, 9]), (ARRAY[178, -1]), (ARRAY[178, 1]), (ARRAY[178, 2]),"
            " (ARRAY[178, 9]), (ARRAY[90, -1]),"
            " (ARRAY[90, 5]), (ARRAY[262, -1]), (ARRAY[262, 2]), (ARRAY[3, -1]), (ARRAY[126, -1]), (ARRAY[126, 6]),"
            " (ARRAY[126, 7]), (ARRAY[125, 14]), (ARRAY[96, 1]), (ARRAY[247, -1]), (ARRAY[-1, 2])) v(r);"
            "INSERT INTO corp (corpno, description) VALUES (1, '一公司'), (2, '二公司');"
            "INSERT INTO allstore (corpno, storeno, description, treeno) VALUES (1, 10, '总仓', 1),"
            " (2, 20, '二仓', 1);"
            // The clerks' stores, as the staff window grants them.
            "INSERT INTO user_store (user_id, storeno, corpno) VALUES (7, 10, 1), (8, 10, 1), (9, 20, 2);"
            "INSERT INTO cargo (id, name, unittax) VALUES ('A', '衬衫', 1);"
            "INSERT INTO kesh (corpno, custno, company) VALUES (1, 5, '供应商'), (2, 5, '二供应商');"
            "INSERT INTO cust (corpno, custno, company) VALUES (1, 6, '客户'), (2, 6, '二客户')");
        for (int32_t user : {1, 3, 4, 5, 8, 9, 11, 12, 13, 14})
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
    MessageReader post(const QString &djbh, int32_t direction, WireTestClient *client = nullptr, int32_t corp = 1,
                       int32_t type = 96)
    {
        return call(
            CMD_DJEXEC,
            [&](MessageWriter &w) {
                w.addInt32(corp);
                w.addInt32(type);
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

    // Receipt djbh of `quantity` pieces of A worth 10 each into the store
    // of company `corp` (10 times its number), saved by the clerk as the
    // purchase receipt window saves it.
    void enterReceipt(const QString &djbh, int quantity, WireTestClient *client = nullptr, int corp = 1)
    {
        MessageReader r = saveReceipt(djbh, quantity, client, corp, corp * 10);
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    }
    // `post`: saved and posted in one request, as the till sends a sale.
    MessageReader saveReceipt(const QString &djbh, int quantity, WireTestClient *client, int corp, int store,
                              bool post = false)
    {
        ClientDataSet head, lines;
        load(head, QStringLiteral("SELECT * FROM bscargo WHERE 1=0"), client);
        load(lines, QStringLiteral("SELECT * FROM bscitems WHERE 1=0"), client);
        head.Append();
        head.FieldByName(u"CORPNO").SetAsInteger(corp);
        head.FieldByName(u"DJLX").SetAsInteger(96);
        head.FieldByName(u"DJBH").SetAsString(djbh);
        head.FieldByName(u"CUSTNO").SetAsInteger(5);
        head.FieldByName(u"STORENO").SetAsInteger(store);
        for (const char16_t *zero : {u"STATE", u"P1", u"P2", u"P3", u"CRKSL", u"SFKJE", u"SKFPJE"})
            head.FieldByName(zero).SetAsInteger(0);
        head.FieldByName(u"SUBTOTAL").SetAsDecimal(Decimal::fromInt(quantity * 10));
        head.Post();
        lines.Append();
        lines.FieldByName(u"CORPNO").SetAsInteger(corp);
        lines.FieldByName(u"DJLX").SetAsInteger(96);
        lines.FieldByName(u"DJBH").SetAsString(djbh);
        lines.FieldByName(u"ITEMNO").SetAsInteger(1);
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("A"));
        lines.FieldByName(u"UNIT_TAX").SetAsInteger(1);
        lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(quantity));
        lines.FieldByName(u"AMOUNT").SetAsDecimal(Decimal::fromInt(quantity * 10));
        lines.Post();
        const std::vector<std::pair<QString, const ClientDataSet *>> sets = {{QStringLiteral("BSCARGO"), &head},
                                                                             {QStringLiteral("BSCITEMS"), &lines}};
        if (!post)
            return apply(sets, client);
        return call(
            CMD_APPLY_UPDATES_DJEXEC,
            [&](MessageWriter &w) {
                writeDeltas(w, sets);
                w.addInt32(corp);
                w.addInt32(96);
                w.addShortText(djbh);
                w.addInt32(1);
                w.addInt32(1);
            },
            client);
    }

    // Transfer djbh of `quantity` pieces of A from company 1's store 10 to
    // company 2's store 20, saved by user 7 as the company transfer window
    // saves it.
    void enterTransfer(const QString &djbh, int quantity, WireTestClient *client)
    {
        MessageReader r = saveTransfer(djbh, quantity, client, {1, 10}, {2, 20});
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
    }

    // A transfer of company 1 between the company and store `from` and
    // those of `to`, saved as the company transfer window saves it.
    MessageReader saveTransfer(const QString &djbh, int quantity, WireTestClient *client, std::pair<int, int> from,
                               std::pair<int, int> to)
    {
        ClientDataSet head, lines;
        load(head, QStringLiteral("SELECT * FROM fhd_order WHERE 1=0"), client);
        load(lines, QStringLiteral("SELECT * FROM fhd_item WHERE 1=0"), client);
        head.Append();
        for (const auto &[field, value] : {std::pair{u"CORPNO", 1},
                                           {u"CORPNO1", from.first},
                                           {u"STORENO1", from.second},
                                           {u"CORPNO2", to.first},
                                           {u"STORENO2", to.second},
                                           {u"DJLX", 122},
                                           {u"STATE", 0}})
            head.FieldByName(field).SetAsInteger(value);
        head.FieldByName(u"DJBH").SetAsString(djbh);
        head.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(quantity));
        head.FieldByName(u"SUBTOTAL").SetAsDecimal(Decimal::fromInt(quantity * 10));
        head.Post();
        lines.Append();
        for (const auto &[field, value] : {std::pair{u"CORPNO", 1}, {u"DJLX", 122}, {u"ITEMNO", 1}, {u"UNIT_TAX", 1}})
            lines.FieldByName(field).SetAsInteger(value);
        lines.FieldByName(u"DJBH").SetAsString(djbh);
        lines.FieldByName(u"ID").SetAsString(QStringLiteral("A"));
        lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(quantity));
        lines.FieldByName(u"PRICE").SetAsDecimal(Decimal::fromInt(10));
        lines.FieldByName(u"AMOUNT").SetAsDecimal(Decimal::fromInt(quantity * 10));
        lines.Post();
        return apply({{QStringLiteral("FHD_ORDER"), &head}, {QStringLiteral("FHD_ITEM"), &lines}}, client);
    }

    // Both companies at work: company 1's receipt R1 of 10 posted and R3
    // of 2 saved, company 2's receipt R2 of 4 posted, and transfer T1 of 3
    // from company 1 to company 2 posted. `one`: user 7, `two`: user 9.
    void enterTwoCompanies(WireTestClient *one, WireTestClient *two)
    {
        letUserPost();
        enterReceipt(QStringLiteral("R1"), 10, one);
        enterReceipt(QStringLiteral("R3"), 2, one);
        enterReceipt(QStringLiteral("R2"), 4, two, 2);
        MessageReader r = post(QStringLiteral("R1"), 1, one);
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
        r = post(QStringLiteral("R2"), 1, two, 2);
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
        enterTransfer(QStringLiteral("T1"), 3, one);
        r = post(QStringLiteral("T1"), 1, one, 1, 122);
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

inline std::string errorOf(MessageReader &r)
{
    return r.atEnd() ? std::string() : r.readShortText().toStdString();
}

struct Attempt {
    const char *what;
    std::function<MessageReader()> send;
};

} // namespace quendix::test
