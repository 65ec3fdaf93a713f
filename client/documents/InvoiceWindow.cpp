/*
 * Fits the settlement window to invoices with two policies chosen by document type and two
 * overridden steps. The constructor builds both policies and passes them to the base.
 * PickSources() holds back until an invoice kind is selected, and writeHeader() lets the base
 * write the header before it derives the tax from the amount and that kind's rate.
 */
#include "client/documents/InvoiceWindow.h"

#include "client/core/RequestFunctions.h"
#include "foundation/Exception.h"

#include <QComboBox>

#include <cmath>

namespace quendix {

namespace {

// The remaining types take the supplier side in both policies.
bool forCustomer(int djlx)
{
    return djlx == 111 || djlx == 134;
}

QString sourceTitle(int djlx)
{
    switch (djlx) {
    case 110: return QStringLiteral("进货单号");
    case 135: return QStringLiteral("进退单号");
    case 111: return QStringLiteral("销售单号");
    default: return QStringLiteral("销退单号");
    }
}

} // namespace

Decimal InvoiceTaxAmount(Decimal Amount, Decimal TaxPercent)
{
    const Decimal rate = TaxPercent / Decimal::fromInt(100);
    // A percentage so small that its rate rounds to zero at four places also ends here, with no
    // tax.
    if (rate.isZero())
        return Decimal();
    // For 117 at 17% the rate is 0.17, and 117 / 1.17 x 0.17 gives 17. The scaled integers are
    // brought back to plain numbers for this and scaled again at the end.
    const long double r = static_cast<long double>(rate.scaled()) / Decimal::Scale;
    const long double amount = static_cast<long double>(Amount.scaled()) / Decimal::Scale;
    // Division first, then the product, as the amounts were always worked out.
    const long double tax = amount / (1 + r) * r;
    // The default rounding mode sends halves to the even neighbour.
    return Decimal::fromScaled(static_cast<int64_t>(std::nearbyintl(tax * Decimal::Scale)));
}

DocumentPolicy InvoiceDocumentPolicy(int Djlx)
{
    DocumentPolicy p = SettlementDocumentPolicy(Djlx, sourceTitle(Djlx), QStringLiteral("剩余金额"),
                                                QStringLiteral("发票金额"), false);
    // This replaces the whole list, so a header field that the invoice needs, such as SE, METHOD3
    // or FPHM, has to be named here.
    p.headerColumns =
        QStringLiteral(
            "SE,CORPNO,DJBH,CUSTNO,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,DJLX,METHOD3,FPHM,JQFS")
            .split(u',');
    // The open amount is a snapshot the user may lower before spreading.
    for (DocumentPolicy::Column &c : p.gridColumns)
        if (c.field == u"WFJE")
            c.readOnly = false;
    // The customer side sets its own partner table, kind and labels; the supplier side keeps those
    // of the settlement policy and changes just the balances.
    if (forCustomer(Djlx)) {
        p.partnerTable = QStringLiteral("CUST");
        p.partnerKind = 2;
        p.partnerBalances = QStringLiteral("QCYKFPYE;YKFPYE");
        p.partnerNumberLabel = QStringLiteral("客户编号：");
        p.partnerNameLabel = QStringLiteral("客户名称：");
        p.searchOwnCompany = true;
    } else {
        p.partnerBalances = Djlx == 110 ? QStringLiteral("QCYFKYE;YFYE;YUFYE") : QStringLiteral("QCYSFPYE;YSFPYE");
    }
    return p;
}

SettlementPolicy InvoiceSettlementPolicy(int Djlx)
{
    SettlementPolicy s;
    // Sources are told apart by invoice type: 110 maps to 96, 135 to 97, 111 to 98, and the
    // default covers 134 with 99.
    switch (Djlx) {
    case 110: s.sourceType = 96; break;
    case 135: s.sourceType = 97; break;
    case 111: s.sourceType = 98; break;
    default: s.sourceType = 99; break;
    }
    s.settledColumn = QStringLiteral("SKFPJE");
    s.pickSources = SelectUninvoicedDocument;
    const bool customer = forCustomer(Djlx);
    s.amounts = {{QStringLiteral("SUBTOTAL"),
                  customer ? QStringLiteral("发票金额：") : QStringLiteral("发票金额(F5)："),
                  QStringLiteral("发票金额"), QStringLiteral("请输入发票金额"), Djlx == 110, QString(), QString()}};
    s.pickCommand = customer ? QStringLiteral("选择销售单") : QStringLiteral("选择进货单");
    // The hint depends on the exact type, while the command above depends on the partner side; the
    // supplier types get an empty hint.
    s.pickHint = Djlx == 111 ? QStringLiteral("选择销售单")
        : Djlx == 134        ? QStringLiteral("选择销售退回单")
                             : QString();
    // Invoices have no quick mode.
    s.quickParam.clear();
    s.partnerNumberLabel = customer ? QStringLiteral("客户编号：") : QStringLiteral("客商编号：");
    s.gridEntryRefusal = QStringLiteral("请输入正确的往来单位信息!");
    s.partnerRefusal = Djlx == 111 ? QStringLiteral("您选择的客户不正确") : QStringLiteral("您选择的客商不正确");
    s.methodField = QStringLiteral("METHOD3");
    s.methodLabel = QStringLiteral("发票类型：");
    s.methodTable = QStringLiteral("FPML");
    s.methodColumn = QStringLiteral("NAME");
    s.methodWhere.clear();
    s.numberField = QStringLiteral("FPHM");
    s.numberLabel = QStringLiteral("结算号码：");
    return s;
}

// The base is constructed before this class, so both policies come from free functions that need
// nothing but the type number.
InvoiceWindow::InvoiceWindow(const DocumentWindowClass &FormClass, int Djlx, QWidget *parent)
    : SettlementWindow(FormClass, InvoiceDocumentPolicy(Djlx), InvoiceSettlementPolicy(Djlx), parent)
{
}

void InvoiceWindow::PickSources()
{
    // Outside editing the call does nothing and raises no message.
    if (!Editing())
        return;
    // The box is found by its object name, the same text as methodField in the settlement policy.
    // A missing box counts as no choice, like index -1.
    const auto *kind = findChild<QComboBox *>(QStringLiteral("METHOD3"));
    if (!kind || kind->currentIndex() < 0)
        throw Exception(QStringLiteral("请输入正确的发票信息后，再选择单据!"));
    SettlementWindow::PickSources();
}

void InvoiceWindow::writeHeader()
{
    // The base goes first, because METHOD3 and SUBTOTAL are read back below from the header as it
    // leaves them.
    SettlementWindow::writeHeader();
    ClientDataSet &h = Header();
    const QString kind = h.FieldByName(u"METHOD3").AsString();
    // A kind that is gone or has no rate carries no tax.
    const Variant tax = kind.isEmpty()
        ? Variant()
        : GETVALUE(QStringLiteral("FPML"), QStringLiteral("TAX"), QStringLiteral("NAME"), {Variant(kind)});
    const Decimal percent = tax.isNullOrEmpty() ? Decimal() : tax.toDecimal();
    // SE is written on each pass, so changing to a kind without a rate resets an earlier tax to
    // zero.
    h.FieldByName(u"SE").SetAsDecimal(InvoiceTaxAmount(h.FieldByName(u"SUBTOTAL").AsDecimal(), percent));
}

InvoiceWindowClass::InvoiceWindowClass(int Djlx)
    : SettlementWindowClass(Djlx, [Djlx](const DocumentWindowClass &k) { return new InvoiceWindow(k, Djlx); })
{
}

} // namespace quendix
