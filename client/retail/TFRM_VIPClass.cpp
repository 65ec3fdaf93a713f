/*
 * Describes module 126 to the client and opens its window: Execute creates a TFRM_VIP, loads it
 * and shows it, while Instance hands out one shared object.
 */
#include "client/retail/TFRM_VIPClass.h"

#include "client/retail/TFRM_VIP.h"
#include "foundation/Exception.h"

namespace quendix {

QString TFRM_VIPClass::GetDescription() const
{
    return QStringLiteral("会员卡管理");
}

int TFRM_VIPClass::GetModuleId() const
{
    return 126;
}

void TFRM_VIPClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;零售后台管理"), 0);
    List.Add(QStringLiteral("增加"), 1);
    List.Add(QStringLiteral("编辑"), 2);
    List.Add(QStringLiteral("删除"), 3);
    List.Add(QStringLiteral("写磁卡"), 4);
    List.Add(QStringLiteral("读磁卡"), 5);
    List.Add(QStringLiteral("充值"), 6);
    List.Add(QStringLiteral("积分调整"), 7);
}

void TFRM_VIPClass::GetParamList(StringObjectList &List) const
{
    List.Add(QStringLiteral("保存后自动增加单据=在单据保存后是否增加单据"), 0);
    List.Add(QStringLiteral("进入后自动增加单据=在打开这个模块后是否增加单据"), 0);
}

bool TFRM_VIPClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    auto *window = new TFRM_VIP(*this);
    try {
        // Open runs before ShowForm, so a refused load shows no window: it is deleted here and the
        // exception goes on to the caller. An absent DJBH is no special case here; Open gets
        // whatever ParamValue returns.
        window->Open(ParamValue(Params, QStringLiteral("DJBH")));
    } catch (const Exception &) {
        delete window;
        throw;
    }
    window->ShowForm();
    return false;
}

const TFRM_VIPClass &TFRM_VIPClass::Instance()
{
    static const TFRM_VIPClass c;
    return c;
}

} // namespace quendix
