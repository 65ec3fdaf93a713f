/*
 * Registers the stores and locations window with its rights and opens it beside the other windows,
 * loaded with the login company's data.
 */
#include "client/masterdata/TfaddstoreClass.h"

#include "client/masterdata/Tfaddstore.h"

#include <memory>

namespace quendix {

QString TfaddstoreClass::GetDescription() const
{
    return QStringLiteral("库房、货位资料");
}

int TfaddstoreClass::GetModuleId() const
{
    return 56;
}

void TfaddstoreClass::GetRightsList(StringObjectList &List) const
{
    // The numbers are the items checked through GET_HASQX: Tfaddstore uses 4 to 6 for locations,
    // so renumbering here must be matched there.
    List.Add(QStringLiteral("菜单及操作权限;基础数据"), 0);
    List.Add(QStringLiteral("增加库房"), 1);
    List.Add(QStringLiteral("编辑库房"), 2);
    List.Add(QStringLiteral("删除库房"), 3);
    List.Add(QStringLiteral("增加货位"), 4);
    List.Add(QStringLiteral("编辑货位"), 5);
    List.Add(QStringLiteral("删除货位"), 6);
}

bool TfaddstoreClass::Execute(const QStringList &Params) const
{
    const bool result = TCustomQovFormClass::Execute(Params);
    // If Prepare throws, the pointer frees the window; ownership is given up once loading has
    // succeeded.
    auto window = std::make_unique<Tfaddstore>(*this);
    window->Prepare();
    window.release()->ShowForm();
    return result;
}

const TfaddstoreClass &TfaddstoreClass::Instance()
{
    static const TfaddstoreClass c;
    return c;
}

} // namespace quendix
