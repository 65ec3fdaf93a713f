/*
 * Builds the two advance windows, types 112 and 113, from one policy function. AdvancePolicy turns
 * the type number into a DocumentPolicy, and each class object creates a plain DocumentWindow with
 * it, so the whole difference between the two lies in the policy's data. The class objects are
 * built on first use and shared from then on.
 */
#include "client/sales/AdvanceDocuments.h"

#include "client/documents/DocumentWindow.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/widgets/ShortCutCodes.h"

namespace quendix {

namespace {

constexpr int kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;

// Letters must be passed as capitals, since the character's own code is used as the key code:
// ctrl('A') is the Ctrl flag plus 65.
constexpr int ctrl(int key)
{
    return ShortCutCtrl + key;
}

} // namespace

DocumentPolicy AdvancePolicy(int Djlx)
{
    // Any number other than 112 gets the customer side.
    const bool supplier = Djlx == 112;
    DocumentPolicy p;
    p.headerColumns =
        QStringLiteral("METHOD2,CUSTNO,ORDERDATE,JSHM,SUBTOTAL,P_S,MEMO,ZDR,SHHEREN,DJBH,CORPNO,STATE,DJLX,CZ_DATE")
            .split(u',');
    // There are no goods lines, so there is nothing to total.
    p.sumFields.clear();
    p.goodsLines = false;
    p.priceRight = false;
    p.partnerTable = supplier ? QStringLiteral("KESH") : QStringLiteral("CUST");
    p.partnerKind = supplier ? 0 : 2;
    p.partnerBalances = supplier ? QStringLiteral("QCYFKYE;YFYE;YUFYE") : QStringLiteral("QCYSKYE;YSYE;YUSYE");
    // The supplier keeps the labels that DocumentPolicy starts with.
    if (!supplier) {
        p.partnerNumberLabel = QStringLiteral("客户编号：");
        p.partnerNameLabel = QStringLiteral("客户名称：");
        p.searchOwnCompany = true;
    }
    p.log = LogTextsFor(Djlx);
    p.personList = true;
    p.handlerMissing = QStringLiteral("经办人不能为空");
    p.stateFilter = false;
    p.headerChoices = {{QStringLiteral("METHOD2"), QStringLiteral("结算方式："), {}}};
    DocumentPolicy::ChoiceDetail methods;
    methods.field = QStringLiteral("METHOD2");
    methods.labelName = QStringLiteral("QOV_LABEL3");
    methods.listTable = QStringLiteral("METHOD");
    methods.listField = QStringLiteral("METHODNAME");
    // The offered methods are limited to the METHOD rows with KD=2.
    methods.listWhere = QStringLiteral("WHERE KD=2");
    p.choiceDetails = {methods};
    p.headerEntries = {
        {QStringLiteral("JSHM"), QStringLiteral("结算号码："), QStringLiteral("QOV_LABEL2"), false, 2},
        {QStringLiteral("SUBTOTAL"), QStringLiteral("付款金额："), QStringLiteral("QOV_LABEL1"), true, 2}};
    // The keys are the window's own: no search or audit by key, and the
    // shortcut settings do not change them.
    p.fixedKeys = {{ctrl('A'), QStringLiteral("增加单据")},
                   {ctrl('D'), QStringLiteral("删除单据")},
                   {ctrl('E'), QStringLiteral("编辑单据")},
                   {ctrl('P'), QStringLiteral("打印单据")},
                   {ctrl(kPageDown), QStringLiteral("下一张单据")},
                   {ctrl(kPageUp), QStringLiteral("上一张单据")},
                   {ctrl(kHome), QStringLiteral("单据到顶")},
                   {ctrl(kEnd), QStringLiteral("单据到底")},
                   {ctrl('X'), QStringLiteral("退出")},
                   {ctrl('T'), QStringLiteral("取消单据")},
                   {ctrl('S'), QStringLiteral("保存单据")}};
    return p;
}

const DocumentWindowClass &TFRM_YFKClass()
{
    // The object lives until the program ends, so windows may keep the reference they are given;
    // the lambda runs anew for each window.
    static const DocumentWindowClass c(
        112, [](const DocumentWindowClass &k) { return new DocumentWindow(k, AdvancePolicy(112)); });
    return c;
}

const DocumentWindowClass &TFRM_YSKClass()
{
    static const DocumentWindowClass c(
        113, [](const DocumentWindowClass &k) { return new DocumentWindow(k, AdvancePolicy(113)); });
    return c;
}

} // namespace quendix
