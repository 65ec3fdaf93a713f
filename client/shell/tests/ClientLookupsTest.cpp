/*
 * Checks the client's lookup routines and business rules against rows the tests insert themselves:
 * goods codes, pick lists, stock locations, in-use checks, return rates, paging and category
 * trees. The routines either fill a control or list, return a value, or refuse by throwing, and
 * the refusal helper turns that last outcome into text to compare. Many rows stay in the database
 * after a test, so the tests keep to separate company and category numbers. Tests that log in to
 * company 21 finish by logging in with 0.
 */
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>

using namespace quendix;
using quendix::test::LogIn;
using quendix::test::Sql;

namespace {

Decimal n(int v)
{
    return Decimal::fromInt(v);
}

// The refusal text of f, or "" when it passes.
template<typename F>
QString refusal(F &&f)
{
    // Only Exception is turned into text; any other exception escapes and fails the test.
    try {
        f();
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}

double day(int y, int m, int d)
{
    return DateTimeValue::fromDate(QDate(y, m, d));
}

} // namespace

// Parts count from 0 and are split at "/". With a single slash the text behind it is part 2, not
// part 1, so "A/B" has an empty middle. A part number beyond 2, here 5, returns the whole code.
TEST(TextRoutines, GoodsIdPartsAndPadding)
{
    struct Case {
        const char *text;
        int part;
        const char *result;
    } cases[] = {{"S1/RED/XL", 0, "S1"}, {"S1/RED/XL", 1, "RED"}, {"S1/RED/XL", 2, "XL"}, {"S1", 1, ""},
                 {"S1", 0, "S1"},        {"A/B", 2, "B"},         {"A/B", 1, ""},         {"S1/RED/XL", 5, "S1/RED/XL"}};
    for (const Case &c : cases)
        EXPECT_EQ(GET_VQSEEK(QString::fromLatin1(c.text), c.part), QString::fromLatin1(c.result)) << c.text << c.part;
    EXPECT_EQ(PadLeft(QStringLiteral("12"), 5, u'0'), QStringLiteral("00012"));
    // Text longer than the width is cut to its first characters: "123456" at width 4 loses "56".
    EXPECT_EQ(PadLeft(QStringLiteral("123456"), 4, u'0'), QStringLiteral("1234"));
    EXPECT_EQ(RepeatText(QStringLiteral("ab"), 3), QStringLiteral("ababab"));
    EXPECT_EQ(RepeatText(QStringLiteral("ab"), 0), QString());
    EXPECT_EQ(FindExistingForm(), nullptr);
}

TEST(PickLists, UsersStoresAndLocations)
{
    LogIn(1, 21);
    // User 33 is marked in ISFIRED and user 34 belongs to company 22, so neither may appear in the
    // lists of company 21.
    Sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, ISFIRED) VALUES (31,'张三',21,'否'), (32,'李四',21,'否'),"
                       " (33,'王五',21,'是'), (34,'赵六',22,'否')"));
    Sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (31,-1,5), (33,-1,5), (34,-1,5)"));
    QComboBox users;
    // Kind 2 lists only holders of the right (-1, 5). Of 31, 33 and 34, who have it, only 31 is
    // left after the company and ISFIRED conditions; the administrator is listed although no right
    // is inserted for him here.
    GetUserList(21, &users, 2);
    ASSERT_EQ(users.count(), 2);
    EXPECT_EQ(users.itemText(0), QStringLiteral("张三[31]"));
    EXPECT_EQ(users.itemData(0).toInt(), 31);
    EXPECT_EQ(users.itemText(1), QStringLiteral("系统管理员[1]"));
    // Kind 1 does not ask for the right, so 32 joins. The count of 3 also shows that the box is
    // emptied before it is filled again.
    GetUserList(21, &users, 1);
    EXPECT_EQ(users.count(), 3); // 张三, 李四 and the administrator

    // Rows with TREENO 1 are stores; those with TREENO 2 are locations whose UP_NO names the
    // store, so 11 lies in store 1 and 21 in store 2.
    Sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                       " (21,1,'总仓',1,-1), (21,2,'门店',1,-1), (21,11,'A区',2,1), (21,21,'B区',2,2)"));
    // As the staff window grants them: by company. A grant of the same
    // number in another company is not this company's store.
    Sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (31,2,21)"));
    Sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (32,1,22)"));
    TQOV_ComboBox stores;
    // User -1 means no limit by user; a real user number keeps only the stores granted to him.
    GetStoreList(21, &stores, -1);
    EXPECT_EQ(stores.count(), 2);
    // DISPLIST pairs number and name, while the item text is the number alone.
    EXPECT_EQ(stores.DISPLIST(), (QStringList{QStringLiteral("1=总仓"), QStringLiteral("2=门店")}));
    GetStoreList(21, &stores, 31);
    ASSERT_EQ(stores.count(), 1);
    EXPECT_EQ(stores.itemText(0), QStringLiteral("2"));
    GetStoreList(21, &stores, 32);
    EXPECT_EQ(stores.count(), 0);

    QStringList hw;
    GetHWList(21, hw, 1);
    EXPECT_EQ(hw, QStringList{QStringLiteral("11=A区")});
    // Store -1 returns the locations of both stores, and the earlier content of the list is
    // replaced.
    GetHWList(21, hw, -1);
    EXPECT_EQ(hw.size(), 2);
    LogIn(1, 0);
}

TEST(StockLocation, FirstStockedLocationOnlyWithSwitchFive)
{
    // Location 11 has the lowest number but no stock, and 14 has the most stock. Location 12 must
    // win over both, so neither an empty place nor a larger quantity may decide.
    Sql(QStringLiteral("INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QUANTITY) VALUES"
                       " (21,1,12,'L1/A/B',3), (21,1,11,'L1/A/B',0), (21,1,14,'L1/A/B',5)"));
    LogIn(1, 21);
    EXPECT_EQ(GetDefaultHW(21, 1, QStringLiteral("L1/A/B")), -1);
    // The fifth character of the switch text is the "1" that turns the lookup on; without it the
    // same call gave -1.
    LogIn(1, 21, QStringLiteral("0000100000000000"));
    EXPECT_EQ(GetDefaultHW(21, 1, QStringLiteral("L1/A/B")), 12);
    // Goods without any stock row give -1 even with the switch on.
    EXPECT_EQ(GetDefaultHW(21, 1, QStringLiteral("L2/A/B")), -1);
    LogIn(1, 0);
}

TEST(InUseChecks, GoodsAndUsers)
{
    // The company and document type names are inserted because the refusal text quotes them
    // instead of their numbers.
    Sql(QStringLiteral("INSERT INTO CORP (CORPNO, DESCRIPTION) VALUES (23,'北京分公司')"));
    Sql(QStringLiteral("INSERT INTO master.METHOD (METHOD, METHODNAME) VALUES (96,'进货单') ON CONFLICT DO NOTHING"), true);
    Sql(QStringLiteral("INSERT INTO SET_DISCOUNT (CORPNO, ID) VALUES (23,'DISC/A/B')"));
    Sql(QStringLiteral(
        "INSERT INTO ORDERITM (CORPNO, DJLX, DJBH, ITEMNO, ID) VALUES (23,96,'2024010001',1,'ABC1/R/S')"));
    Sql(QStringLiteral(
        "INSERT INTO LSD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID) VALUES (23,100,'2024010002',1,'AXC/R/S')"));

    // The second argument chooses how a use is reported: false returns true, true throws the
    // explaining text. Goods that are not in use return false either way.
    EXPECT_TRUE(CheckCargoInUse(QStringLiteral("DISC/A/B"), false));
    EXPECT_EQ(refusal([] { CheckCargoInUse(QStringLiteral("DISC/A/B"), true); }),
              QStringLiteral("您这个商品“DISC/A/B”已经在折扣设置中使用"));
    EXPECT_EQ(refusal([] { CheckCargoInUse(QStringLiteral("ABC%"), true); }),
              QStringLiteral("这个商品“ABC%”已经发生业务。公司【北京分公司】，单据类型【进货单】，单据编号：2024010001"));
    EXPECT_TRUE(CheckCargoInUse(QStringLiteral("ABC%"), false));
    // Without "%" the code must match in full, and the stored one is "ABC1/R/S".
    EXPECT_FALSE(CheckCargoInUse(QStringLiteral("ABC"), false));
    // "_" is a character of the code, not a wildcard.
    EXPECT_FALSE(CheckCargoInUse(QStringLiteral("A_C%"), false));
    // Proves that the row is there to be found, so the false result for "A_C%" comes from the
    // literal "_".
    EXPECT_TRUE(CheckCargoInUse(QStringLiteral("AXC%"), false));
    // The apostrophe must reach the database as part of the code and not end the SQL text.
    EXPECT_FALSE(CheckCargoInUse(QStringLiteral("O'NEIL/A/B"), true));

    // The two users are referenced from different tables and columns, and either reference is
    // enough; 43 appears in neither.
    Sql(QStringLiteral("INSERT INTO TJD_ORDER (CORPNO, DJLX, DJBH, SHHEREN) VALUES (23,1,'X1',41)"));
    Sql(QStringLiteral("INSERT INTO CYQT_ORDER (CORPNO, DJLX, DJBH, P_S) VALUES (23,1,'X2',42)"));
    EXPECT_TRUE(IsUserReferenced(41));
    EXPECT_TRUE(IsUserReferenced(42));
    EXPECT_FALSE(IsUserReferenced(43));
}

// Return rates are computed as pieces returned within the window plus those being returned now,
// divided by the pieces sold in the window, times 100. A return is refused only when the rate is
// above the limit; meeting it exactly passes. Type 98 documents are the sales and type 99 the
// returns.
class ReturnRateTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Company 24, customer 5: within the last days 20 pieces (amount
        // 200) of R1/A/B sold and 2 (20) returned; an old sale that lies
        // outside every window; an unaudited one that does not count.
        Sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, DESCRIPTION) VALUES (24,5,'客户'), (24,6,'新客户')"));
        Sql(QStringLiteral("INSERT INTO CARGO (ID, CATNO) VALUES ('R1/A/B',51), ('R2/A/B',52), ('R3/A/B',53)"));
        Sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION) VALUES (51,'上衣'), (52,'裤子'), (53,'鞋')"));
        // S9 has STATE 0 and must be left out: with its 100 pieces a return of 5 would come to 7 /
        // 120, about 6 percent, and no longer be refused.
        Sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, CUSTNO, STATE, ORDERDATE) VALUES"
                           " (24,98,'S1',5,1,'2024-03-05 10:00:00'), (24,99,'T1',5,1,'2024-03-08 10:00:00'),"
                           " (24,98,'S0',5,1,'2023-01-01 10:00:00'), (24,98,'S9',5,0,'2024-03-09 10:00:00')"));
        Sql(QStringLiteral(
            "INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT) VALUES"
            " (24,98,'S1',1,'R1/A/B',20,200), (24,99,'T1',1,'R1/A/B',2,20), (24,98,'S1',2,'R3/A/B',10,100),"
            " (24,98,'S0',1,'R2/A/B',50,500), (24,98,'S9',1,'R1/A/B',100,1000)"));
        // SLL limits the quantity rate, JEL the amount rate, and TS is the window in days. A JEL
        // of 0 switches the amount check off; otherwise the return of 4 pieces, an amount rate of
        // 30, would be refused.
        Sql(QStringLiteral("INSERT INTO XSTH_SPZK (CORPNO, CUSTNO, ID, SLL, JEL, TS) VALUES"
                           " (24,5,'R1/A/B',30,0,30), (24,5,'R2/A/B',50,0,30)"));
    }
    // Thirty days back from here is 9 February 2024, so S1 and T1 fall inside the window and S0 of
    // January 2023 does not.
    const double date = day(2024, 3, 10);
};

TEST_F(ReturnRateTest, GoodsRule)
{
    const QString r1 = QStringLiteral("R1/A/B");
    // (2 + 5) / 20 x 100 = 35 > 30.
    EXPECT_EQ(refusal([&] { CheckReturnRateGoods(24, 5, r1, date, n(5), n(50)); }),
              QStringLiteral("检查客户+商品退货率出错，您这个商品\"R1/A/B\"已经大于系统设置的数量退货率"));
    // (2 + 4) / 20 x 100 = 30 is not more than 30.
    EXPECT_EQ(refusal([&] { CheckReturnRateGoods(24, 5, r1, date, n(4), n(40)); }), QString());
    // Only old sales of R2 inside no window.
    EXPECT_EQ(refusal([&] { CheckReturnRateGoods(24, 5, QStringLiteral("R2/A/B"), date, n(1), n(10)); }),
              QStringLiteral("检查客户+商品退货率出错，这个商品\"R2/A/B\"在有效的时间内并没有发生销售不能退货"));
    // No rule: no check.
    EXPECT_EQ(refusal([&] { CheckReturnRateGoods(24, 5, QStringLiteral("R3/A/B"), date, n(99), n(990)); }), QString());
    // A customer number unknown to the company is refused with a text of its own, although R1 has
    // sales.
    EXPECT_EQ(refusal([&] { CheckReturnRateGoods(24, 77, r1, date, n(1), n(1)); }),
              QStringLiteral("检查客户+商品退货率出错，您选择客户的不正确"));
}

// Runs the customer-wide limits first with no category rule stored, then the category rules with
// the customer-wide limits set to 0, so each refusal can come from one rule only.
TEST_F(ReturnRateTest, CustomerAndCategoryRules)
{
    ClientDataSet lines;
    lines.AddFieldDef(FieldDef{QStringLiteral("BJH"), FieldType::ftInteger});
    lines.AddFieldDef(FieldDef{QStringLiteral("QUANTITY"), FieldType::ftCurrency});
    lines.AddFieldDef(FieldDef{QStringLiteral("AMOUNT"), FieldType::ftCurrency});
    lines.CreateDataSet();
    // The amount is ten times the quantity, the same price as in the fixture's sales, so both
    // rates come out equal.
    const auto add = [&lines](int cat, int q) {
        lines.Append();
        lines.FieldByName(u"BJH").SetAsInteger(cat);
        lines.FieldByName(u"QUANTITY").SetAsDecimal(n(q));
        lines.FieldByName(u"AMOUNT").SetAsDecimal(n(q * 10));
        lines.Post();
    };
    add(52, 1); // no sales in the window and no rule: the next category is still checked
    // Category 51 is split over two lines, 3 and 2 pieces; the check must add them up to reach the
    // 5 that exceed its limit.
    add(51, 3);
    // The 100 pieces without a category must not lead to a refusal in the category check.
    add(-1, 100);
    add(51, 2);

    // Customer as a whole: 30 sold (300), 2 returned within 30 days.
    // (2 + 7) / 30 x 100 = 30 is not more than 30; (20 + 70) / 300 likewise.
    EXPECT_EQ(refusal([&] { CheckReturnRateCustomer(24, 5, 30, date, n(7), n(70), 30, 0, lines); }), QString());
    // The last two numbers are the quantity and amount limits; 0 leaves that one unchecked, so
    // this call tests the amount alone.
    EXPECT_EQ(refusal([&] { CheckReturnRateCustomer(24, 5, 30, date, n(7), n(70), 0, 30, lines); }), QString());
    // (2 + 8) / 30 x 100 is about 33, above 25.
    EXPECT_EQ(refusal([&] { CheckReturnRateCustomer(24, 5, 30, date, n(8), n(80), 25, 0, lines); }),
              QStringLiteral("检查客户退货率出错，您现在系统中已经有单据大于数量退货率"));
    EXPECT_EQ(refusal([&] { CheckReturnRateCustomer(24, 6, 30, date, n(1), n(10), 10, 0, lines); }),
              QStringLiteral("检查客户退货率出错，到现在为止并没有发生销售所以不能退货"));

    // Category 51 (R1): (2 + 5) / 20 x 100 = 35 > 30.
    Sql(QStringLiteral("INSERT INTO XSTH_SPFLZK (CORPNO, CUSTNO, CATNO, SLL, JEL, TS) VALUES (24,5,51,30,0,30)"));
    EXPECT_EQ(refusal([&] { CheckReturnRateCustomer(24, 5, 30, date, n(8), n(80), 0, 0, lines); }),
              QStringLiteral("检查客户+商品分类退货率出错，您这个商品分类\"上衣\"已经大于系统设置的数量退货率"));
    // A rule for a category without sales in its window refuses.
    Sql(QStringLiteral("INSERT INTO XSTH_SPFLZK (CORPNO, CUSTNO, CATNO, SLL, JEL, TS) VALUES (24,5,52,90,0,30)"));
    // Category 51 is still over its limit, but the line of 52 comes first in the dataset and so
    // its refusal is the one reported.
    EXPECT_EQ(refusal([&] { CheckReturnRateCustomer(24, 5, 30, date, n(8), n(80), 0, 0, lines); }),
              QStringLiteral("检查客户+商品分类退货率出错，这个商品分类\"裤子\"在有效的时间内并没有发生销售不能退货"));
    // Removes the category rules, so that a later run again starts with none.
    Sql(QStringLiteral("DELETE FROM XSTH_SPFLZK WHERE CORPNO=24"));
}

TEST(Paging, NextRecordFetchesTheNextPageAfterTheEnd)
{
    // 25 rows make one full page of 20 and a rest of 5.
    Sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO) SELECT g, 'Page' || g, -1"
                       " FROM generate_series(301, 325) AS g"));
    ClientDataSet ds;
    OPEN_DATASET(ds, QStringLiteral("SELECT CATNO, DESCRIPTION FROM CARGRCAT WHERE CATNO BETWEEN 301 AND 325"
                                    " ORDER BY CATNO"), 1);
    ASSERT_EQ(ds.RecordCount(), 20);
    // Record 19 is category 319, one before the last row loaded.
    ds.SetRecNo(19);
    const auto at = [&] { return ds.FieldByName(u"CATNO").AsInteger(); };
    // Within the page, and onto its last row: a plain move.
    NextRecordPaged(ds, QStringLiteral("CATNO"), QStringLiteral("description"));
    EXPECT_EQ(at(), 320);
    // The first move past the last row only marks the end ...
    NextRecordPaged(ds, QStringLiteral("CATNO"), QStringLiteral("description"));
    EXPECT_EQ(at(), 320);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 20);
    // ... the next brings the following page and shows its first row.
    NextRecordPaged(ds, QStringLiteral("CATNO"), QString());
    // The new rows are added behind the old ones: 20 + 5 = 25, and 321 is the first of them.
    EXPECT_EQ(ds.RecordCount(), 25);
    EXPECT_EQ(at(), 321);
    Sql(QStringLiteral("DELETE FROM CARGRCAT WHERE CATNO BETWEEN 301 AND 325"));
}

TEST(Trees, LoadTreeViewAndSubtrees)
{
    // 64 comes before its parent 65 in the result and so stays at the top.
    Sql(QStringLiteral("INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO) VALUES (61,'b-top',-1), (62,'A-top',-1),"
                       " (63,'child',61), (64,'late',65), (65,'c-top',-1), (66,'grand',63), (-1,'none',-1)"
                       " ON CONFLICT (CATNO) DO NOTHING")); // the catalogue ships the root row -1
    QTreeWidget tree;
    // The root text stands in for row -1, which gets no node of its own; rows whose UP_NO is -1
    // hang below the root. That makes two top nodes, the root and the early "late", and three
    // children: 61, 62 and 65.
    LoadTreeView(QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), QStringLiteral("DESCRIPTION"), 0, &tree,
                 QStringLiteral("WHERE CATNO=-1 OR CATNO BETWEEN 61 AND 66"), QStringLiteral("所有"),
                 QStringLiteral("CATNO"));
    EXPECT_TRUE(tree.isEnabled());
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem *root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("所有"));
    EXPECT_EQ(tree.topLevelItem(1)->text(0), QStringLiteral("late"));
    ASSERT_EQ(root->childCount(), 3);
    // Sorted ignoring case.
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("A-top"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("b-top"));
    // Follows 61 to 63 to 66; a node keeps its row's number under Qt::UserRole.
    EXPECT_EQ(root->child(1)->child(0)->child(0)->data(0, Qt::UserRole).toString(), QStringLiteral("66"));
    EXPECT_EQ(tree.currentItem(), root);

    // Without a root: the first row loaded stays selected after the sort, and
    // the nodes take their image from the data module.
    TFmDBHead1 module;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    module.ImageList1() = {QIcon(), QIcon(red)};
    // The tree is loaded a second time into the same widget, so the old nodes must go. Without a
    // root text 61, 62, 64 and 65 are all top nodes.
    LoadTreeView(QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), QStringLiteral("DESCRIPTION"), 1, &tree,
                 QStringLiteral("WHERE CATNO BETWEEN 61 AND 66"), QString(), QStringLiteral("CATNO"));
    ASSERT_EQ(tree.topLevelItemCount(), 4);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("A-top"));
    ASSERT_NE(tree.currentItem(), nullptr);
    // Row 61 was loaded first and is still current, although sorting put "A-top" above it.
    EXPECT_EQ(tree.currentItem()->text(0), QStringLiteral("b-top"));
    // Copies of a QIcon share their cache key, so equal keys mean the node shows image 1 of the
    // list.
    EXPECT_EQ(tree.currentItem()->icon(0).cacheKey(), module.ImageList1().at(1).cacheKey());

    QString ids;
    // The result begins with the starting number itself and goes down through all levels, one
    // number per line. The text is replaced by each call, as the single "62" below shows.
    GetSubTreeIds(QStringLiteral("61"), QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), ids);
    EXPECT_EQ(ids, QStringLiteral("61\n63\n66"));
    GetSubTreeIds(QStringLiteral("62"), QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), ids);
    EXPECT_EQ(ids, QStringLiteral("62"));
}
