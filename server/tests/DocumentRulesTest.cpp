// What the database holds a clerk to in the documents he saves, beside the
// window's own checks: a partner of the company that is not stopped, the
// customer's credit limit on a delivery, goods taken back at the till, and
// document numbers that no one saved before.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/Decimal.h"
#include "foundation/WireMessage.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quendix::test {

namespace {

// Besides the rights fixture's users: 16 of company 1 and 17 of company 2
// who enter, change, delete and post wholesale deliveries; 18, a cashier
// of company 1 who may not take goods back, and 19, one of company 2 who
// may. Each works in his company's store. Company 1's customer has a
// credit limit of 100, company 2's none; both companies allow negative
// stock, so that nothing needs goods in stock first.
class DocumentRulesTest : public SessionRightsTest
{
protected:
    void makeUsers() override
    {
        SessionRightsTest::makeUsers();
        sql("INSERT INTO users (userid, nbr, corpno, rightno) VALUES (16, '批发员', 1, -1), (17, '二公司批发员', 2, "
            "-1),"
            " (18, '收银员', 1, -1), (19, '二公司收银员', 2, -1);"
            "INSERT INTO rightsitm (userid, id, item_id) SELECT u, 98, i FROM unnest(ARRAY[16, 17]) u,"
            " unnest(ARRAY[-1, 1, 2, 3, 4]) i;"
            "INSERT INTO rightsitm (userid, id, item_id) VALUES (18, 125, -1), (18, 125, 1), (18, 125, 5),"
            " (19, 125, -1), (19, 125, 1), (19, 125, 5), (19, 125, 9);"
            "INSERT INTO user_store (user_id, storeno, corpno) VALUES (16, 10, 1), (17, 20, 2), (18, 10, 1),"
            " (19, 20, 2);"
            "UPDATE cust SET creditlmt = 100 WHERE corpno = 1;"
            "UPDATE corp SET fkc = 1");
        for (int32_t user : {16, 17, 18, 19})
            passwordStore()->SetHash(user, PasswordHash::hash(QStringLiteral("secret")));
    }

    // Document `djbh` of type `type` in company `corp`, in its store, for
    // partner 5 (a purchase) or 6 (a sale), one line of A a quantity at 10
    // a piece, saved as its window saves header and lines in one request.
    MessageReader saveDocument(WireTestClient *client, int corp, int type, const QString &djbh,
                               const std::vector<int> &quantities, int partner = 0)
    {
        const bool till = type == 125;
        ClientDataSet head, lines;
        load(head, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(till ? u"lsd_order" : u"bscargo"), client);
        load(lines, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(till ? u"lsd_item" : u"bscitems"), client);
        int total = 0;
        int itemNo = 0;
        for (int quantity : quantities) {
            lines.Append();
            for (const auto &[field, value] :
                 {std::pair{u"CORPNO", corp}, {u"DJLX", type}, {u"ITEMNO", ++itemNo}, {u"UNIT_TAX", 1}, {u"HW", -1}})
                lines.FieldByName(field).SetAsInteger(value);
            lines.FieldByName(u"DJBH").SetAsString(djbh);
            lines.FieldByName(u"ID").SetAsString(QStringLiteral("A"));
            lines.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(quantity));
            lines.FieldByName(u"PRICE").SetAsDecimal(Decimal::fromInt(10));
            lines.FieldByName(u"AMOUNT").SetAsDecimal(Decimal::fromInt(quantity * 10));
            lines.Post();
            total += quantity * 10;
        }
        head.Append();
        for (const auto &[field, value] : {std::pair{u"CORPNO", corp},
                                           {u"DJLX", type},
                                           {u"STATE", 0},
                                           {u"STORENO", corp * 10},
                                           {u"CUSTNO",
                                            partner          ? partner
                                                : type == 96 ? 5
                                                             : 6},
                                           {u"SHHEREN", -1}})
            head.FieldByName(field).SetAsInteger(value);
        if (!till)
            for (const char16_t *zero : {u"P1", u"P2", u"P3", u"CRKSL", u"SFKJE", u"SKFPJE"})
                head.FieldByName(zero).SetAsInteger(0);
        head.FieldByName(u"DJBH").SetAsString(djbh);
        head.FieldByName(u"SUBTOTAL").SetAsDecimal(Decimal::fromInt(total));
        head.Post();
        return apply({{till ? QStringLiteral("LSD_ORDER") : QStringLiteral("BSCARGO"), &head},
                      {till ? QStringLiteral("LSD_ITEM") : QStringLiteral("BSCITEMS"), &lines}},
                     client);
    }

    // The goods documents (company:type:number:state:total), the till's
    // bills and their lines' quantities, the customers' receivables and
    // company 1's stock of A.
    QString state()
    {
        return text(QStringLiteral(
            "SELECT concat_ws(' | ',"
            " COALESCE((SELECT string_agg(concat_ws(':', corpno, djlx, djbh, state, trim_scale(subtotal)), ' '"
            "  ORDER BY corpno, djlx, djbh) FROM bscargo), ''),"
            " COALESCE((SELECT string_agg(concat_ws(':', djbh, trim_scale(price), trim_scale(quantity)), ' '"
            "  ORDER BY djbh, itemno) FROM bscitems), ''),"
            " COALESCE((SELECT string_agg(concat_ws(':', o.corpno, o.djbh, o.state, (SELECT string_agg("
            "  trim_scale(i.quantity)::text, ',' ORDER BY i.itemno) FROM lsd_item i"
            "  WHERE i.corpno = o.corpno AND i.djbh = o.djbh)), ' ' ORDER BY o.corpno, o.djbh) FROM lsd_order o), ''),"
            " COALESCE((SELECT string_agg(corpno || ':' || trim_scale(ysye), ' ' ORDER BY corpno) FROM cust), ''),"
            " COALESCE((SELECT string_agg(corpno || ':' || trim_scale(quantity), ' ' ORDER BY corpno)"
            "  FROM currents), ''))"));
    }

    // The header saved again with only its memo changed.
    MessageReader saveMemo(WireTestClient *client, const QString &djbh)
    {
        return save(
            QStringLiteral("BSCARGO"), QStringLiteral("djbh = '%1'").arg(djbh),
            [](ClientDataSet &head) {
                head.Edit();
                head.FieldByName(u"MEMO").SetAsString(QStringLiteral("改过"));
                head.Post();
            },
            client);
    }
};

struct Step {
    const char *what;
    std::function<MessageReader()> send;
    const char *refusal; // empty: done
    const char *after;
};

void runSteps(const std::vector<Step> &steps, const std::function<QString()> &state)
{
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        MessageReader r = s.send();
        const QString error = r.atEnd() ? QString() : r.readShortText();
        if (*s.refusal) {
            EXPECT_NE(r.code(), 0);
            EXPECT_EQ(error.toStdString(), s.refusal);
        } else {
            EXPECT_EQ(r.code(), 0) << error.toStdString();
        }
        EXPECT_EQ(state().toStdString(), s.after);
    }
}

} // namespace

// A delivery is saved only while the customer's receivable with it stays
// within his credit limit, however the save comes and whatever it changes;
// a limit of 0 is none.
TEST_F(DocumentRulesTest, ADeliveryIsSavedOnlyWithinTheCustomersCreditLimit)
{
    auto clerk = logon(16);
    auto clerk2 = logon(17);
    auto admin = logon(1);
    const std::vector<Step> steps = {
        {"a delivery past the limit", [&] { return saveDocument(clerk.get(), 1, 98, QStringLiteral("D1"), {11}); },
         "这个客户的欠款数太多，信用额度已经不够。信用度：100 应收余额：0 单据金额：110", " |  |  | 1:0 2:0 | "},
        {"one that reaches it", [&] { return saveDocument(clerk.get(), 1, 98, QStringLiteral("D2"), {10}); }, "",
         "1:98:D2:0:100 | D2:10:10 |  | 1:0 2:0 | "},
        {"another saved beside it", [&] { return saveDocument(clerk.get(), 1, 98, QStringLiteral("D3"), {3}); }, "",
         "1:98:D2:0:100 1:98:D3:0:30 | D2:10:10 D3:10:3 |  | 1:0 2:0 | "},
        {"the first posted", [&] { return post(QStringLiteral("D2"), 1, clerk.get(), 1, 98); }, "",
         "1:98:D2:1:100 1:98:D3:0:30 | D2:10:10 D3:10:3 |  | 1:100 2:0 | 1:-10"},
        {"the other saved again", [&] { return saveMemo(clerk.get(), QStringLiteral("D3")); },
         "这个客户的欠款数太多，信用额度已经不够。信用度：100 应收余额：100 单据金额：30",
         "1:98:D2:1:100 1:98:D3:0:30 | D2:10:10 D3:10:3 |  | 1:100 2:0 | 1:-10"},
        {"by user 1", [&] { return saveMemo(admin.get(), QStringLiteral("D3")); },
         "这个客户的欠款数太多，信用额度已经不够。信用度：100 应收余额：100 单据金额：30",
         "1:98:D2:1:100 1:98:D3:0:30 | D2:10:10 D3:10:3 |  | 1:100 2:0 | 1:-10"},
        {"a sales return is not held to it",
         [&] { return saveDocument(admin.get(), 1, 99, QStringLiteral("S1"), {1}); }, "",
         "1:98:D2:1:100 1:98:D3:0:30 1:99:S1:0:10 | D2:10:10 D3:10:3 S1:10:1 |  | 1:100 2:0 | 1:-10"},
        {"company 2's customer has no limit",
         [&] { return saveDocument(clerk2.get(), 2, 98, QStringLiteral("E1"), {1000}); }, "",
         "1:98:D2:1:100 1:98:D3:0:30 1:99:S1:0:10 2:98:E1:0:10000 | D2:10:10 D3:10:3 E1:10:1000 S1:10:1 |  | 1:100 "
         "2:0 | 1:-10"},
    };
    runSteps(steps, [this] { return state(); });
}

// A document is saved only for a supplier or customer of its company
// that is not stopped, in whichever table its window saves it.
TEST_F(DocumentRulesTest, ADocumentIsSavedOnlyForAPartnerOfItsCompanyThatIsNotStopped)
{
    auto receipts = logon(8);
    auto receipts2 = logon(9);
    auto deliveries2 = logon(17);
    auto admin = logon(1);
    sql("UPDATE kesh SET state = 1 WHERE corpno = 1; UPDATE cust SET state = 1 WHERE corpno = 2");
    const auto header = [&](const char *table, int corp, int type, const char *djbh, int partner) {
        return execSql(QStringLiteral("INSERT INTO %1 (corpno, djlx, djbh, custno, state) VALUES (%2, %3, '%4', %5, 0)")
                           .arg(QString::fromLatin1(table))
                           .arg(corp)
                           .arg(type)
                           .arg(QString::fromLatin1(djbh))
                           .arg(partner),
                       admin.get());
    };
    const auto documents = [&] {
        return text(QStringLiteral(
            "SELECT concat_ws(' | ',"
            " COALESCE((SELECT string_agg(concat_ws(':', corpno, djlx, djbh, custno), ' ' ORDER BY corpno, djbh)"
            "  FROM bscargo), ''),"
            " COALESCE((SELECT string_agg(concat_ws(':', corpno, djlx, djbh, custno), ' ' ORDER BY corpno, djbh)"
            "  FROM orders), ''),"
            " COALESCE((SELECT string_agg(concat_ws(':', corpno, djlx, djbh, custno), ' ' ORDER BY corpno, djbh)"
            "  FROM sfk_order), ''))"));
    };
    const char *stopped = "对不起，这个单位已经被停用！";
    const char *unknown = "请输入正确的往来单位信息！";
    const std::vector<Step> steps = {
        {"a receipt from a stopped supplier",
         [&] { return saveDocument(receipts.get(), 1, 96, QStringLiteral("R1"), {1}); }, stopped, " |  | "},
        {"company 2's receipt from its own supplier of that number",
         [&] { return saveDocument(receipts2.get(), 2, 96, QStringLiteral("R2"), {1}); }, "", "2:96:R2:5 |  | "},
        {"the same saved once that supplier is stopped",
         [&] {
             sql("UPDATE kesh SET state = 1 WHERE corpno = 2");
             return saveMemo(receipts2.get(), QStringLiteral("R2"));
         },
         stopped, "2:96:R2:5 |  | "},
        {"a delivery to a stopped customer",
         [&] { return saveDocument(deliveries2.get(), 2, 98, QStringLiteral("D2"), {1}); }, stopped, "2:96:R2:5 |  | "},
        {"a delivery to a customer of another company",
         [&] { return saveDocument(deliveries2.get(), 2, 98, QStringLiteral("D2"), {1}, 9); }, unknown,
         "2:96:R2:5 |  | "},
        {"user 1's sales order for a stopped customer", [&] { return header("orders", 2, 92, "O2", 6); }, stopped,
         "2:96:R2:5 |  | "},
        {"his sales order for company 1's customer", [&] { return header("orders", 1, 92, "O1", 6); }, "",
         "2:96:R2:5 | 1:92:O1:6 | "},
        {"his purchase order from a stopped supplier", [&] { return header("orders", 1, 89, "O3", 5); }, stopped,
         "2:96:R2:5 | 1:92:O1:6 | "},
        {"his advance receipt from a customer that does not exist",
         [&] { return header("sfk_order", 1, 113, "Y1", 8); }, unknown, "2:96:R2:5 | 1:92:O1:6 | "},
        {"his advance receipt from company 1's customer", [&] { return header("sfk_order", 1, 113, "Y2", 6); }, "",
         "2:96:R2:5 | 1:92:O1:6 | 1:113:Y2:6"},
    };
    runSteps(steps, documents);
}

// A number saved ahead of the counter, which the windows never do, is
// passed over when the counter reaches it: a colleague's document under it
// would not save. Numbers of another company or type are not in the way.
TEST_F(DocumentRulesTest, ANumberSavedAheadOfTheCounterIsNotGivenOut)
{
    auto clerk = logon(8);
    auto colleague = logon(7);
    auto clerk2 = logon(9);
    auto deliveries = logon(16);
    QString taken;
    const auto number = [&](WireTestClient *client, int corp, int type) {
        MessageReader r = call(
            CMD_GET_DJBH,
            [&](MessageWriter &w) {
                w.addInt32(2026);
                w.addInt32(12);
                w.addInt32(corp);
                w.addInt32(type);
            },
            client);
        if (r.code() == 0)
            taken = r.readShortText();
        return MessageReader(r);
    };
    const auto saved = [&] {
        return text(QStringLiteral("SELECT COALESCE(string_agg(concat_ws(':', corpno, djlx, djbh), ' '"
                                   " ORDER BY corpno, djlx, djbh), '') FROM bscargo"))
            + QStringLiteral(" | ") + taken;
    };
    const std::vector<Step> steps = {
        {"the clerk takes a number", [&] { return number(clerk.get(), 1, 96); }, "", " | 096202612000001"},
        {"and saves a receipt under the next one",
         [&] { return saveDocument(clerk.get(), 1, 96, QStringLiteral("096202612000002"), {1}); }, "",
         "1:96:096202612000002 | 096202612000001"},
        {"and one under the deliveries' next",
         [&] { return saveDocument(clerk.get(), 1, 96, QStringLiteral("098202612000001"), {1}); }, "",
         "1:96:096202612000002 1:96:098202612000001 | 096202612000001"},
        {"a colleague takes a number", [&] { return number(colleague.get(), 1, 96); }, "",
         "1:96:096202612000002 1:96:098202612000001 | 096202612000003"},
        {"and saves his receipt under it", [&] { return saveDocument(colleague.get(), 1, 96, taken, {1}); }, "",
         "1:96:096202612000002 1:96:096202612000003 1:96:098202612000001 | 096202612000003"},
        {"company 2's clerk takes a number", [&] { return number(clerk2.get(), 2, 96); }, "",
         "1:96:096202612000002 1:96:096202612000003 1:96:098202612000001 | 096202612000001"},
        {"a delivery's number", [&] { return number(deliveries.get(), 1, 98); }, "",
         "1:96:096202612000002 1:96:096202612000003 1:96:098202612000001 | 098202612000001"},
    };
    runSteps(steps, saved);
}

// A cashier takes goods back at the till only with the right to: the
// bill is refused when saved, not only its line in the window.
TEST_F(DocumentRulesTest, GoodsAreTakenBackAtTheTillOnlyWithTheRightTo)
{
    auto cashier = logon(18);
    auto cashier2 = logon(19);
    const std::vector<Step> steps = {
        {"a bill with a line taken back",
         [&] {
             return saveDocument(cashier.get(), 1, 125, QStringLiteral("L1"), {2, -1});
         },
         "您没有退货权限，不能输入退货商品", " |  |  | 1:0 2:0 | "},
        {"a sale", [&] { return saveDocument(cashier.get(), 1, 125, QStringLiteral("L2"), {2}); }, "",
         " |  | 1:L2:0:2 | 1:0 2:0 | "},
        {"its line turned into one taken back",
         [&] { return execSql(QStringLiteral("UPDATE lsd_item SET quantity = -2 WHERE djbh = 'L2'"), cashier.get()); },
         "您没有退货权限，不能输入退货商品", " |  | 1:L2:0:2 | 1:0 2:0 | "},
        {"posted", [&] { return post(QStringLiteral("L2"), 1, cashier.get(), 1, 125); }, "",
         " |  | 1:L2:1:2 | 1:0 2:0 | 1:-2"},
        {"company 2's cashier takes goods back",
         [&] { return saveDocument(cashier2.get(), 2, 125, QStringLiteral("M1"), {-1}); }, "",
         " |  | 1:L2:1:2 2:M1:0:-1 | 1:0 2:0 | 1:-2"},
        {"and posts it", [&] { return post(QStringLiteral("M1"), 1, cashier2.get(), 2, 125); }, "",
         " |  | 1:L2:1:2 2:M1:1:-1 | 1:0 2:0 | 1:-2 2:1"},
    };
    runSteps(steps, [this] { return state(); });
}

} // namespace quendix::test
