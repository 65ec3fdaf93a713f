/*
 * Describes the two settlement windows for customers, types 107 and 108. Each class builds a
 * document policy through customerPolicy and a settlement policy, and hands both to a
 * SettlementWindow. Both sides start from shared customer settings, and the type then adds its
 * source document, amounts and texts.
 */
#include "client/sales/CustomerSettlements.h"

#include "client/documents/SettlementWindow.h"

namespace quendix {

namespace {

// The partner is a customer.
DocumentPolicy customerPolicy(int Djlx, const QString &SourceTitle, const QString &OpenTitle,
                              const QString &AmountTitle, bool AdvanceParts)
{
    // The shared settlement policy comes first and its partner fields are then overwritten; in the
    // reverse order the customer settings would be lost.
    DocumentPolicy p = SettlementDocumentPolicy(Djlx, SourceTitle, OpenTitle, AmountTitle, AdvanceParts);
    p.partnerTable = QStringLiteral("CUST");
    p.partnerKind = 2;
    p.partnerBalances = QStringLiteral("QCYSKYE;YSYE;YUSYE");
    p.partnerNameLabel = QStringLiteral("客户名称：");
    return p;
}

SettlementPolicy customerSettlement()
{
    // Holds just what receipt and refund have in common; sourceType and amounts are left for the
    // caller to fill.
    SettlementPolicy s;
    s.pickCommand = QStringLiteral("选择销售单");
    s.partnerNumberLabel = QStringLiteral("客户编号：");
    s.gridEntryRefusal = QStringLiteral("请输入正确的往来单位信息!");
    return s;
}

} // namespace

SettlementPolicy CustomerReceiptPolicy()
{
    SettlementPolicy s = customerSettlement();
    s.sourceType = 98;
    // SUBTOTAL names no balance field. YFK is tied to the advance balance YUSYE and QCJE to the
    // opening receivable QCYSKYE, each with its own text for an amount above that balance.
    s.amounts = {{QStringLiteral("SUBTOTAL"), QStringLiteral("收款金额(F5)："), QStringLiteral("收款金额"),
                  QStringLiteral("请输入收款金额"), false, QString(), QString()},
                 {QStringLiteral("YFK"), QStringLiteral("预收金额(F6)"), QStringLiteral("预收金额"),
                  QStringLiteral("请输入预收金额，当前余额："), true, QStringLiteral("YUSYE"),
                  QStringLiteral("您输入的金额不能大于这个单位的预收款余额！")},
                 {QStringLiteral("QCJE"), QStringLiteral("期初金额(F7)"), QStringLiteral("期初金额"),
                  QStringLiteral("请输入期初应收金额金额，当前余额："), true, QStringLiteral("QCYSKYE"),
                  QStringLiteral("您输入的金额不能大于这个单位的期初应收款余额！"), true}};
    // These two names must match the YFK entry in the amounts above.
    s.advanceField = QStringLiteral("YFK");
    s.advanceBalance = QStringLiteral("YUSYE");
    s.pickHint = QStringLiteral("选择销售单");
    s.quickParam = QStringLiteral("SK");
    s.partnerRefusal = QStringLiteral("您选择的客户不正确");
    return s;
}

const DocumentWindowClass &TFRM_XSSKClass()
{
    static const SettlementWindowClass c(107, [](const DocumentWindowClass &k) {
        DocumentPolicy p = customerPolicy(107, QStringLiteral("销售单号"), QStringLiteral("未收金额"),
                                          QStringLiteral("收款金额"), true);
        // Set inside the lambda, so each new window gets its own policy, which is then moved into
        // it.
        p.deleteAudited = QStringLiteral("单据已经审核，不能删除");
        p.deleteVoided = QStringLiteral("单据已经作废，不能删除");
        p.deleteInvalid = QStringLiteral("单据状态非法，不能删除");
        return new SettlementWindow(k, std::move(p), CustomerReceiptPolicy());
    });
    return c;
}

SettlementPolicy ReturnRefundPaidPolicy()
{
    SettlementPolicy s = customerSettlement();
    s.sourceType = 99;
    // One amount without a balance field; advanceField and advanceBalance keep their defaults,
    // matching the false passed as AdvanceParts below.
    s.amounts = {{QStringLiteral("SUBTOTAL"), QStringLiteral("付款金额(F5)："), QStringLiteral("付款金额"),
                  QStringLiteral("请输入付款金额"), false, QString(), QString()}};
    s.pickHint = QStringLiteral("选择销售退回单");
    s.quickParam = QStringLiteral("FK");
    return s;
}

const DocumentWindowClass &TFRM_XTFKClass()
{
    static const SettlementWindowClass c(108, [](const DocumentWindowClass &k) {
        return new SettlementWindow(k,
                                    customerPolicy(108, QStringLiteral("销退单号"), QStringLiteral("未付金额"),
                                                   QStringLiteral("付款金额"), false),
                                    ReturnRefundPaidPolicy());
    });
    return c;
}

} // namespace quendix
