/*
 * Runs the system parameters window modally: Execute builds the form on the stack, loads the
 * parameter row before showing it and returns only after it has closed, so the form lives within
 * the call.
 */
#include "client/masterdata/TMeFormClass.h"

#include "client/masterdata/TMeForm.h"

namespace quendix {

QString TMeFormClass::GetDescription() const
{
    return QStringLiteral("系统参数");
}

int TMeFormClass::GetModuleId() const
{
    return 3;
}

void TMeFormClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;系统管理"), 0);
}

bool TMeFormClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    TMeForm window(*this);
    window.LoadParameters();
    window.ShowModal();
    return false;
}

const TMeFormClass &TMeFormClass::Instance()
{
    static const TMeFormClass c;
    return c;
}

} // namespace quendix
