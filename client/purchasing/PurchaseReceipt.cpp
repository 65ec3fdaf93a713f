/*
 * Sets up the purchase receipt and purchase return windows, and supplies the goods queries that
 * the purchase order uses too. Each policy function starts from the DocumentPolicy defaults and
 * overrides what differs, and the window class factories pass the result to a DocumentWindow. The
 * query entries store functions rather than finished parameters, so the header, current line and
 * partner are read when an entry is used. A query is a list of Name=Value strings that starts with
 * its QueryId and ends with the company presets.
 */
#include "client/purchasing/PurchaseReceipt.h"

#include "client/core/RequestFunctions.h"
#include "client/documents/DocumentWindow.h"
#include "client/documents/DocumentWindowClass.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QLabel>
#include <QLineEdit>

namespace quendix {

namespace {

// Looks up DESCRIPTION in CORP by the document's own CORPNO, so the name belongs to the document's
// company and not to the one in the session.
QString companyName(DocumentWindow &w)
{
    return GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"),
                    {Variant(w.Header().FieldByName(u"CORPNO").AsInteger())})
        .toString();
}

// The company goes in twice: Bak_Text carries the number and Text the name. Both come from the
// same header row and have to stay in step.
QStringList companyPresets(DocumentWindow &w)
{
    return {QStringLiteral("CORPNO_Value.Bak_Text=") + w.Header().FieldByName(u"CORPNO").AsString(),
            QStringLiteral("CORPNO_Value.Text=") + companyName(w), QStringLiteral("Show=1"),
            QStringLiteral("IsQuery=1")};
}

// Active is tested first, so a closed dataset is never asked for its rows or fields. An ID of
// blanks trims to an empty string and counts as no goods, just like a document without lines.
QString lineId(DocumentWindow &w)
{
    return w.Lines().Active() && !w.Lines().IsEmpty() ? w.Lines().FieldByName(u"ID").AsString().trimmed() : QString();
}

// Selects by document number instead of goods, so unlike the goods queries it does not look at the
// current line and also works on a document without lines.
QStringList documentQuery(DocumentWindow &w, const char *queryId)
{
    return QStringList{QStringLiteral("QueryId=") + QString::fromLatin1(queryId),
                       QStringLiteral("Link_ODjbh_Value.Text=") + w.Header().FieldByName(u"DJBH").AsString()}
    + companyPresets(w);
}

// The query entries of both windows; only the captions differ.
std::vector<DocumentPolicy::QueryEntry> queryEntries(const QStringList &Captions)
{
    // Captions needs four texts in fixed order: goods history, stock distribution, settlement,
    // invoicing. They pair with queries 2059, 2051, 2005 and 2006, so swapping two texts would
    // open the wrong query under a caption.
    std::vector<DocumentPolicy::QueryEntry> entries = PurchaseGoodsQueries(Captions[0], Captions[1]);
    entries.push_back({Captions[2], [](DocumentWindow &w) { return documentQuery(w, "2005"); }});
    entries.push_back({Captions[3], [](DocumentWindow &w) { return documentQuery(w, "2006"); }});
    return entries;
}

// Shared by both policies; the return drops HTBH from its own copy. As a global object it has to
// be initialised before a policy is built, which holds while policies are built in the window
// factories and not during static initialisation.
const QString kHeader =
    QStringLiteral("SFKJE,SKFPJE,P3,P2,HTBH,CORPNO,DJBH,CUSTNO,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,"
                   "CZ_DATE,SUBTOTAL,QUANTITY,STORENO,DJLX,YCJQ_P2,YCJQ_P3,FPHM,JSHM,METHOD2,METHOD3");

} // namespace

std::vector<DocumentPolicy::QueryEntry> PurchaseGoodsQueries(const QString &History, const QString &Stock)
{
    return {{History,
             [](DocumentWindow &w) {
                 // Read from the edit field, not the header dataset, so the query uses the partner
                 // number as it stands on screen.
                 const QString partner = w.findChild<QLineEdit *>(QStringLiteral("CUSTNO"))->text().trimmed();
                 // The partner is checked before the line, so a non-numeric number raises the
                 // message even when there are no goods to query.
                 if (!IsNumeric(partner))
                     throw Exception(QStringLiteral("对不起，请输入正确的单位编号"));
                 const QString id = lineId(w);
                 if (id.isEmpty())
                     return QStringList();
                 return QStringList{QStringLiteral("QueryId=2059"), QStringLiteral("ID_Value.Text=") + id,
                                    QStringLiteral("CustNo_Value.Text=") + partner, QStringLiteral("OrderDate=ALL")}
                 + companyPresets(w);
             }},
            {Stock, [](DocumentWindow &w) {
                 // Stock does not depend on a partner, so this entry needs only the goods ID and
                 // cannot raise the partner message.
                 const QString id = lineId(w);
                 if (id.isEmpty())
                     return QStringList();
                 return QStringList{QStringLiteral("QueryId=2051"), QStringLiteral("ID_Value.Text=") + id}
                 + companyPresets(w);
             }}};
}

DocumentPolicy PurchaseReceiptPolicy()
{
    DocumentPolicy p;
    p.headerColumns = kHeader.split(u',');
    // The four LINK_O columns tie a receipt line to its order line by type, number, company and
    // item number. The return has no such columns and sets no order type.
    p.lineColumns =
        QStringLiteral("LINK_ODJLX,DJLX,UNIT_TAX,LINK_ODJBH,LINK_OCORPNO,LINK_OITEMNO,CORPNO,DJBH,ITEMNO,ID,"
                       "SPMC,QUANTITY,PRICE,AMOUNT,HW,UNITNAME,LS_PRICE,PF_PRICE,DISCOUNT")
            .split(u',');
    p.gridColumns = {{QStringLiteral("LINK_ODJBH"), QStringLiteral("进货单号"), false, true, 130},
                     {QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false, 40},
                     {QStringLiteral("LS_PRICE"), QStringLiteral("吊牌价"), true, true, 50},
                     {QStringLiteral("LSJE"), QStringLiteral("吊牌金额"), true, true, 100},
                     {QStringLiteral("DISCOUNT"), QStringLiteral("折扣"), true, false, 40},
                     {QStringLiteral("PRICE"), QStringLiteral("进价"), true, false, 50},
                     {QStringLiteral("AMOUNT"), QStringLiteral("金额"), true, false, 100},
                     {QStringLiteral("HW"), QStringLiteral("货位"), true, true, 54}};
    p.sumFields << QStringLiteral("LSJE");
    p.log = LogTextsFor(96);
    p.queryEntries = queryEntries({QStringLiteral("服装历史进货表"), QStringLiteral("服装库存分布情况"),
                                   QStringLiteral("进货付款情况"), QStringLiteral("进货收票情况")});
    p.store = true;
    // Matches the type number of the purchase order window class; the two have to change together.
    p.orderType = 89;
    p.pictureCaption = QStringLiteral("服装图片");
    // The query and picture texts repeat the captions given above and have to stay identical to
    // them.
    p.popupEntries = {QStringLiteral("服装历史进货表"),   QStringLiteral("服装详细资料"),
                      QStringLiteral("服装库存分布情况"), QStringLiteral("服装图片"),
                      QStringLiteral("进货付款情况"),     QStringLiteral("进货收票情况"),
                      QStringLiteral("二维模式")};
    p.settlement = {QStringLiteral("付款"), 106, QStringLiteral("Fk")};
    return p;
}

DocumentPolicy PurchaseReturnPolicy()
{
    DocumentPolicy p;
    p.headerColumns = kHeader.split(u',');
    // Works on this policy's own list, so kHeader and later receipts keep HTBH.
    p.headerColumns.removeAll(QStringLiteral("HTBH"));
    // DISCOUNT stays among the line columns although the grid below does not show it.
    p.lineColumns =
        QStringLiteral("DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,PRICE,AMOUNT,HW,UNITNAME,LS_PRICE,PF_PRICE,"
                       "DISCOUNT")
            .split(u',');
    // No discount column and no typed amount: the amount follows from price
    // and quantity.
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 110},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false, 40},
                     {QStringLiteral("LS_PRICE"), QStringLiteral("吊牌价"), true, true, 50},
                     {QStringLiteral("LSJE"), QStringLiteral("吊牌金额"), true, true, 100},
                     {QStringLiteral("PRICE"), QStringLiteral("进价"), true, false, 50},
                     {QStringLiteral("AMOUNT"), QStringLiteral("金额"), true, true, 90},
                     {QStringLiteral("HW"), QStringLiteral("货位"), true, true, 54}};
    p.sumFields << QStringLiteral("LSJE");
    p.log = LogTextsFor(97);
    p.queryEntries = queryEntries({QStringLiteral("商品历史进货表"), QStringLiteral("商品库存分布情况"),
                                   QStringLiteral("进退收款情况"), QStringLiteral("进退开票情况")});
    p.store = true;
    p.settlement = {QStringLiteral("收款"), 109, QStringLiteral("Sk")};
    // Set for the return because it takes goods out of the store; the receipt brings goods in and
    // keeps the default.
    p.shortStockWarning = true;
    p.cardCaption = QStringLiteral("商品详细资料");
    p.pictureCaption = QStringLiteral("商品图片");
    p.pictureOfStyle = true;
    p.popupEntries = {QStringLiteral("商品历史进货表"),   QStringLiteral("商品详细资料"),
                      QStringLiteral("商品库存分布情况"), QStringLiteral("商品图片"),
                      QStringLiteral("进退收款情况"),     QStringLiteral("进退开票情况"),
                      QStringLiteral("二维模式")};
    return p;
}

const DocumentWindowClass &TFRM_JHRKClass()
{
    static const DocumentWindowClass c(
        96, [](const DocumentWindowClass &k) { return new DocumentWindow(k, PurchaseReceiptPolicy()); });
    return c;
}

const DocumentWindowClass &TFRM_JTCKClass()
{
    static const DocumentWindowClass c(97, [](const DocumentWindowClass &k) {
        auto *w = new DocumentWindow(k, PurchaseReturnPolicy());
        // The label exists only once the window has been constructed, so its text is replaced
        // afterwards. If there is no label named Edit1, the window opens with its texts unchanged.
        if (auto *partner = w->findChild<QLabel *>(QStringLiteral("Edit1")))
            partner->setText(QStringLiteral("客户编号："));
        return w;
    });
    return c;
}

} // namespace quendix
