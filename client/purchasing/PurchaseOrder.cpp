/*
 * Describes the purchase order as plain settings and hands them to the generic DocumentWindow,
 * which has no subclass here. The window class for type 89 is built once, while its factory makes
 * a new policy for each window it creates. The goods queries are shared with the receipt and
 * return windows and only get their captions here.
 */
#include "client/purchasing/PurchaseOrder.h"

#include "client/documents/DocumentWindow.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/purchasing/PurchaseReceipt.h"

namespace quendix {

DocumentPolicy PurchaseOrderPolicy()
{
    DocumentPolicy p;
    p.restoresScanMode = true;
    // The picker shows no balances.
    p.partnerBalances.clear();
    p.headerColumns = QStringLiteral("METHOD1,METHOD2,CORPNO,DJBH,CUSTNO,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,"
                                     "SUBTOTAL,QUANTITY,DJLX")
                          .split(u',');
    // LSJE appears in the grid and in the sums below but is not one of these line columns.
    p.lineColumns =
        QStringLiteral("LS_PRICE,DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,PRICE,AMOUNT,UNITNAME").split(u',');
    // The second flag makes a column read-only, so PRICE and AMOUNT can both be typed here.
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false, 40},
                     {QStringLiteral("LS_PRICE"), QStringLiteral("吊牌价"), true, true, 50},
                     {QStringLiteral("LSJE"), QStringLiteral("吊牌金额"), true, true, 100},
                     {QStringLiteral("PRICE"), QStringLiteral("进价"), true, false, 50},
                     {QStringLiteral("AMOUNT"), QStringLiteral("金额"), true, false, 100}};
    p.priceRight = false;
    p.headerChoices = {{QStringLiteral("METHOD2"),
                        QStringLiteral("订单执行："),
                        {QStringLiteral("非严格执行"), QStringLiteral("严格执行")}},
                       {QStringLiteral("METHOD1"),
                        QStringLiteral("订单类型："),
                        {QStringLiteral("付款发货"), QStringLiteral("货到付款")}}};
    // Appended, so the default sum fields stay in place.
    p.sumFields << QStringLiteral("LSJE");
    p.log = LogTextsFor(89);
    p.cardCaption = QStringLiteral("商品详细资料");
    p.pictureCaption = QStringLiteral("商品图片");
    p.pictureOfStyle = true;
    p.emptySetText = QStringLiteral("对不起，没有单据！");
    p.queryEntries = PurchaseGoodsQueries(QStringLiteral("商品历史进货表"), QStringLiteral("商品库存分布情况"));
    // These texts repeat the query, card and picture captions set above word for word; change both
    // places together.
    p.popupEntries = {QStringLiteral("商品历史进货表"), QStringLiteral("商品详细资料"),
                      QStringLiteral("商品库存分布情况"), QStringLiteral("商品图片"), QStringLiteral("二维模式")};
    return p;
}

const DocumentWindowClass &TFRM_JHDKPClass()
{
    static const DocumentWindowClass c(
        89, [](const DocumentWindowClass &k) { return new DocumentWindow(k, PurchaseOrderPolicy()); });
    return c;
}

} // namespace quendix
