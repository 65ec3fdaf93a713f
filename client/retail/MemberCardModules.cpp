#include "client/retail/MemberCardModules.h"

#include "client/retail/RetailHooks.h"
#include "client/retail/TFRM_LSJS_HYK.h"
#include "client/retail/TFRM_LSJZ.h"
#include "client/retail/TFRM_VIPClass.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

void registerMemberCardModules()
{
    RegisterFormClass(&TFRM_VIPClass::Instance());
    RegisterFormClass(&TFRM_LSJZClass::Instance());
    SetMemberCardDialog([](RetailCardState &Card, Decimal Due, bool CardEditable) {
        return ShowMemberCardDialog(Card.spend, Card.discount, Card.pointsMoney, Card.number, CardEditable, Due);
    });
}

} // namespace quendix
