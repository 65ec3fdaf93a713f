/*
 * Holds one rights check for the whole program in a function-local static, ready even for the
 * earliest query.
 */
#include "client/widgets/ModuleRights.h"

namespace quendix {

namespace {

RightsCheck &installed()
{
    static RightsCheck check;
    return check;
}

} // namespace

void SetRightsCheck(RightsCheck Check)
{
    installed() = std::move(Check);
}

bool HasModuleRight(int ModuleId, int Item)
{
    const RightsCheck &check = installed();
    return !check || check(ModuleId, Item);
}

} // namespace quendix
