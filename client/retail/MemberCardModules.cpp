/*
 * Connects the member-card forms and dialogs to the form registry, the checkout and the navigator
 * by handing over class objects and callbacks. Nothing is opened here; the dialogs run when a
 * callback is invoked.
 */
#include "client/retail/MemberCardModules.h"

#include "client/retail/RetailHooks.h"
#include "client/retail/TFRM_LSJS_HYK.h"
#include "client/retail/TFRM_LSJZ.h"
#include "client/retail/TFRM_VIPClass.h"
#include "client/retail/TFRM_VIPTYPE.h"
#include "client/retail/VipTypeDiscounts.h"
#include "client/shell/TFRM_WIZARD.h"
#include "client/widgets/QovFormRegistry.h"

namespace quendix {

// Must run before the checkout or the navigator needs these callbacks.
void registerMemberCardModules()
{
    RegisterFormClass(&TFRM_VIPClass::Instance());
    RegisterFormClass(&TFRM_LSJZClass::Instance());
    SetMemberCardDialog([](RetailCardState &Card, Decimal Due, bool CardEditable) {
        return ShowMemberCardDialog(Card.spend, Card.discount, Card.pointsMoney, Card.number, CardEditable, Due);
    });
    // The navigator's retail page: the types, then the discounts of every type.
    TFRM_WIZARD::SetRetailSettings([](int Setting) {
        // Any value other than 0 and 1 opens the goods discounts.
        if (Setting == 0)
            ShowVipTypeSet();
        else if (Setting == 1)
            ShowVipTypeCategoryDiscount(-1);
        else
            ShowVipTypeGoodsDiscount(-1);
    });
}

} // namespace quendix
