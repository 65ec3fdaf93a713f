/*
 * Defines two settlement documents, types 106 and 109, that share SettlementWindow and differ in
 * the policies they pass to it. Each window class holds a factory that makes a fresh document
 * policy and amount policy for the window it builds. Type 106 takes its amount from three header
 * fields, two of them tied to a balance, while type 109 takes it from one.
 */
#include "client/purchasing/SupplierSettlements.h"

#include "client/documents/SettlementWindow.h"

namespace quendix {

SettlementPolicy SupplierPaymentPolicy()
{
    SettlementPolicy s;
    // 96 is the document type of the purchase receipts that this payment settles.
    s.sourceType = 96;
    // The second and third entries each name a balance field and the message for an amount above
    // that balance; SUBTOTAL has neither.
    s.amounts = {{QStringLiteral("SUBTOTAL"), QStringLiteral("付款金额(F5)："), QStringLiteral("付款金额"),
                  QStringLiteral("请输入付款金额"), false, QString(), QString()},
                 {QStringLiteral("YFK"), QStringLiteral("预付金额(F6)"), QStringLiteral("预付金额"),
                  QStringLiteral("请输入预付金额，当前余额："), true, QStringLiteral("YUFYE"),
                  QStringLiteral("您输入的金额不能大于这个单位的预付款余额！")},
                 {QStringLiteral("QCJE"), QStringLiteral("期初金额(F7)"), QStringLiteral("期初金额"),
                  QStringLiteral("请输入期初应付金额金额，当前余额："), true, QStringLiteral("QCYFKYE"),
                  QStringLiteral("您输入的金额不能大于这个单位的期初应付款余额！"), true}};
    // These two repeat the field and balance names of the YFK entry above, so a rename has to
    // touch both places.
    s.advanceField = QStringLiteral("YFK");
    s.advanceBalance = QStringLiteral("YUFYE");
    s.quickParam = QStringLiteral("FK");
    return s;
}

const DocumentWindowClass &TFRM_JHFKClass()
{
    // The static is built on the first call, once even with several threads, so callers share one
    // object. The number 106 is given to the class and again to the document policy, and the two
    // have to agree.
    static const SettlementWindowClass c(106, [](const DocumentWindowClass &k) {
        return new SettlementWindow(k,
                                    SettlementDocumentPolicy(106, QStringLiteral("进货单号"),
                                                             QStringLiteral("未付金额"), QStringLiteral("付款金额"),
                                                             true),
                                    SupplierPaymentPolicy());
    });
    return c;
}

SettlementPolicy ReturnRefundReceivedPolicy()
{
    SettlementPolicy s;
    s.sourceType = 97;
    s.amounts = {{QStringLiteral("SUBTOTAL"), QStringLiteral("收款金额(F5)："), QStringLiteral("收款金额"),
                  QStringLiteral("请输入收款金额"), true, QString(), QString()}};
    s.pickHint.clear();
    s.quickParam = QStringLiteral("SK");
    s.gridEntryRefusal = QStringLiteral("请输入正确的往来单位信息!");
    return s;
}

const DocumentWindowClass &TFRM_JTSKClass()
{
    static const SettlementWindowClass c(109, [](const DocumentWindowClass &k) {
        return new SettlementWindow(k,
                                    SettlementDocumentPolicy(109, QStringLiteral("进退单号"),
                                                             QStringLiteral("未收金额"), QStringLiteral("收款金额"),
                                                             false),
                                    ReturnRefundReceivedPolicy());
    });
    return c;
}

} // namespace quendix
