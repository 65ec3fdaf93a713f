/*
 * Describes the retail sales window to the rest of the program and opens it on request. The
 * description, module number, rights and commands are fixed data, handed out through one shared
 * constant object. Execute builds a new window for each call and passes this object to it.
 */
#include "client/retail/TFRM_LSKDClass.h"

#include "client/retail/TFRM_LSKD.h"
#include "client/widgets/ShortCutCodes.h"

#include <memory>

namespace quendix {

QString TFRM_LSKDClass::GetDescription() const
{
    return QStringLiteral("零售开单");
}

int TFRM_LSKDClass::GetModuleId() const
{
    return 125;
}

void TFRM_LSKDClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;零售后台管理"), 0);
    // Each right carries its own number because position would not give it: 2 is absent, so the
    // second entry is 3.
    static const std::pair<int, const char16_t *> rights[] = {
        {1, u"增加单据"},       {3, u"删除单据"},  {4, u"删除商品明细"},
        {5, u"修改金额及单价"}, {6, u"下调单价"},  {7, u"打开钱箱"},
        {8, u"零售开单设置"},   {9, u"允许退回"},  {10, u"允许手工录入会员卡"},
        {11, u"允许再次打印"},  {12, u"后台审核"}, {13, u"后台反审核"},
        {14, u"会员卡转帐"}};
    for (const auto &[item, text] : rights)
        List.Add(QString::fromUtf16(text), item);
}

void TFRM_LSKDClass::GetShortcutList(StringObjectList &List) const
{
    const int ctrl = ShortCutCtrl;
    // 查询单据 has no default key: Ctrl+Q is the line discount's, as the
    // status bar says, and the first command of a key would take it.
    static const std::pair<const char16_t *, int> commands[] = {
        {u"单据搁置", 0x77},         {u"单据恢复", 0x7B},
        {u"商品图片", 0x71},         {u"会员卡", 0x73},
        {u"单据结算", 0x78},         {u"调整单据金额", 0x79},
        {u"打开钱箱", 0x7A},         {u"查询单据", 0},
        {u"增加单据", ctrl | 'A'},   {u"编辑单据", ctrl | 'E'},
        {u"删除单据", ctrl | 'D'},   {u"取消单据", ctrl | 'T'},
        {u"保存单据", ctrl | 'S'},   {u"审核单据", ctrl | 'H'},
        {u"反审核单据", ctrl | 'J'}, {u"打印单据", ctrl | 'P'},
        {u"单据到顶", ctrl | 0x24},  {u"上一张单据", 16417},
        {u"下一张单据", 16418},      {u"单据到底", ctrl | 0x23},
        {u"单据折扣", ctrl | 'Z'},   {u"修改明细折扣", ctrl | 'Q'},
        {u"修改明细单价", 0},        {u"修改明细数量", 0x75},
        {u"删除明细", 0x76},         {u"退出", ctrl | 'X'}};
    // The window runs commands by these names, so a renamed text must change there too. A code of
    // 0 lists a command without a key.
    for (const auto &[name, code] : commands)
        List.Add(QString::fromUtf16(name), code);
}

bool TFRM_LSKDClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    // Create loads the window unshown, so the maximised state is set before it first appears. The
    // pointer destroys it once ShowModal returns.
    std::unique_ptr<TFRM_LSKD> window(TFRM_LSKD::Create(*this, Params));
    window->setWindowState(Qt::WindowMaximized);
    window->ShowModal();
    return false;
}

const TFRM_LSKDClass &TFRM_LSKDClass::Instance()
{
    // Built on the first call, then shared by later callers.
    static const TFRM_LSKDClass c;
    return c;
}

} // namespace quendix
