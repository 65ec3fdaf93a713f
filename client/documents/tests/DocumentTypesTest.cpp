#include "client/documents/DocumentTypes.h"
#include "client/documents/LineArithmetic.h"
#include "client/widgets/StringObjectList.h"

#include <gtest/gtest.h>

using namespace quendix;

namespace {

Decimal D(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

TEST(DocumentTypes, EachTypeNamesItsWindowTablesAndDeclarations)
{
    struct Case {
        int djlx;
        const char *caption;
        const char *tables;
        const char *firstCommand;
        int firstKey;
        int rights; // items declared, the path line not counted
        int commands;
    };
    const Case cases[] = {
        {89, "进货订单", "ORDERS;ORDERITM", "查询单据", 16465, 5, 15},
        {96, "进货开单", "BSCARGO;BSCITEMS", "付款", 0, 8, 20},
        {106, "进货付款", "SFK_ORDER;SFK_ITEM", "选择进货单", 115, 5, 18},
        {111, "销售开票", "SKFP_ORDER;SKFP_ITEM", "选择销售单", 0, 5, 16},
        {113, "预收款", "SFK_ORDER", "查询单据", 16465, 5, 14},
        {287, "销售日报", "XSRB_ORDER;XSRB_ITEM", "查询单据", 16465, 3, 17},
    };
    for (const Case &c : cases) {
        const DocumentType *t = FindDocumentType(c.djlx);
        ASSERT_NE(t, nullptr) << c.djlx;
        EXPECT_EQ(t->caption, QString::fromUtf8(c.caption)) << c.djlx;
        EXPECT_EQ(t->saveTables(), QString::fromLatin1(c.tables)) << c.djlx;
        StringObjectList rights, keys, params;
        t->fillRights(rights);
        t->fillShortcuts(keys);
        t->fillParams(params);
        EXPECT_EQ(rights.Count(), c.rights + 1) << c.djlx;
        ASSERT_EQ(keys.Count(), c.commands) << c.djlx;
        EXPECT_EQ(keys.Strings(0), QString::fromUtf8(c.firstCommand)) << c.djlx;
        EXPECT_EQ(keys.Objects(0), c.firstKey) << c.djlx;
        EXPECT_EQ(keys.Strings(keys.Count() - 1), QStringLiteral("退出")) << c.djlx;
        EXPECT_EQ(params.Count(), 5) << c.djlx;
    }
    // The daily report is never audited: no audit commands, although the option is listed.
    const DocumentType *report = FindDocumentType(287);
    EXPECT_FALSE(report->audited);
    EXPECT_FALSE(report->hasCommand(QStringLiteral("审核单据")));
    EXPECT_TRUE(report->options.contains(QStringLiteral("保存后审核=在单据保存后是否自动审核")));
    EXPECT_EQ(FindDocumentType(92)->options.size(), 6);
    EXPECT_EQ(FindDocumentType(104), nullptr);
}

TEST(DocumentTypes, ARegisteredTypeReplacesTheListedOneInPlace)
{
    const DocumentType *before = FindDocumentType(120);
    DocumentType t = *before;
    t.rightsPath = QStringLiteral("菜单及操作权限;仓库管理");
    RegisterDocumentType(t);
    EXPECT_EQ(FindDocumentType(120), before);
    EXPECT_EQ(before->rightsPath, QStringLiteral("菜单及操作权限;仓库管理"));
}

TEST(LineArithmetic, TheWorkedExamplesComeOutToTheLastPlace)
{
    using namespace LineArithmetic;
    EXPECT_EQ(PriceFromDiscount(D("60"), D("199")), D("119.4"));
    EXPECT_EQ(LineAmount(D("119.4"), D("3"), 1), D("358.2"));
    EXPECT_EQ(DiscountFromPrice(D("88"), D("199")), D("44.2211"));
    EXPECT_EQ(PriceFromAmount(D("100"), D("3"), 1), D("33.3333"));
    EXPECT_EQ(LineAmount(D("12.5"), D("3"), 2), D("75"));
    // Edges: no retail price, no quantity, no amount, units below one.
    EXPECT_EQ(DiscountFromPrice(D("12.5"), D("0")), D("100"));
    EXPECT_EQ(LineAmount(D("12.5"), D("0"), 2), D("12.5"));
    EXPECT_EQ(PriceFromAmount(D("0"), D("3"), 1), D("0"));
    EXPECT_EQ(PriceFromAmount(D("7"), D("0"), 1), D("7"));
    EXPECT_EQ(LineAmount(D("2"), D("3"), 0), D("6"));
    // Halves go to the even neighbour: 0.00005 x 1 stays, 0.00015 rounds up.
    EXPECT_EQ(PriceFromAmount(D("0.0001"), D("2"), 1), D("0"));
    EXPECT_EQ(PriceFromAmount(D("0.0003"), D("2"), 1), D("0.0002"));
    EXPECT_EQ(PriceFromAmount(D("-0.0003"), D("2"), 1), D("-0.0002"));
}

TEST(LineArithmetic, AnOrderLineStaysOutOnlyWhenNothingWholeIsLeftOfIt)
{
    struct Case {
        const char *ordered, *open, *amount;
        bool skipped;
    };
    const Case cases[] = {
        {"10", "6", "528", false}, // partly received
        {"4", "0", "10", true}, // received in full: the amount is the price
        {"4", "0", "0", true}, // received in full, no price
        {"1.5", "0.5", "50", false}, // half a piece left, worth something
        {"1.5", "0.5", "0.5", true}, // half a piece left, worth less than one
        {"4", "-2", "-176", false}, // received beyond the order
        {"4", "-0.5", "-0.5", true}, // beyond it by less than a whole
        {"0", "0.5", "0.5", false}, // an order line without quantity
        {"0", "0", "0", true}, // and nothing left to store
    };
    for (const Case &c : cases)
        EXPECT_EQ(LineArithmetic::OrderLineSkipped(D(c.ordered), D(c.open), D(c.amount)), c.skipped)
            << c.ordered << ' ' << c.open << ' ' << c.amount;
}

} // namespace
