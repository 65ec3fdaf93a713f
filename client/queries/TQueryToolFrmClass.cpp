/*
 * Opens the query designer window, refusing with an exception when the login database type is
 * another one.
 */
#include "client/queries/TQueryToolFrmClass.h"

#include "client/core/LogonRequest.h"
#include "client/queries/TQueryToolFrm.h"
#include "foundation/Exception.h"

namespace quendix {

QString TQueryToolFrmClass::GetDescription() const
{
    return QStringLiteral("查询报表设计器");
}

int TQueryToolFrmClass::GetModuleId() const
{
    return 247;
}

bool TQueryToolFrmClass::Execute(const QStringList &Params) const
{
    if (LoginDbType() != QStringLiteral("Quendix数据库"))
        throw Exception(QStringLiteral("对不起,这个设计器只能在[Quendix数据库]类型中使用"));
    TCustomQovFormClass::Execute(Params);
    // The unique_ptr frees the window if Load throws; release hands over ownership only once the
    // queries are loaded, just before the window shows.
    auto window = std::make_unique<TQueryToolFrm>(*this);
    window->move(0, 0);
    window->Load();
    window.release()->ShowForm();
    return false;
}

const TQueryToolFrmClass &TQueryToolFrmClass::Instance()
{
    static const TQueryToolFrmClass c;
    return c;
}

} // namespace quendix
