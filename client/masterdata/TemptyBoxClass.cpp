/*
 * Describes the data clearing module to the shell and opens its window for the login company.
 */
#include "client/masterdata/TemptyBoxClass.h"

#include "client/core/SessionValues.h"
#include "client/masterdata/TemptyBox.h"

namespace quendix {

QString TemptyBoxClass::GetDescription() const
{
    return QStringLiteral("数据清除");
}

int TemptyBoxClass::GetModuleId() const
{
    return 2;
}

void TemptyBoxClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;系统管理"), 0);
}

bool TemptyBoxClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    // The window lives on the stack because ShowModal waits for it to close; the company number is
    // read from the session at each opening.
    TemptyBox window(*this, Session().PUB_CORPNO);
    window.ShowModal();
    return false;
}

const TemptyBoxClass &TemptyBoxClass::Instance()
{
    static const TemptyBoxClass c;
    return c;
}

} // namespace quendix
