#pragma once

#include "client/retail/RetailCardState.h"

#include <functional>

namespace quendix {

// The member-card dialog the sale window calls: shown with the card state
// of the bill, the amount due and whether the card number may be changed;
// true when the cashier confirmed a card, and then Card holds the number
// and the amounts chosen (the window looks up the card's type itself).
// Installed by the member-card part; empty until then.
using MemberCardDialog = std::function<bool(RetailCardState &Card, Decimal Due, bool CardEditable)>;

void SetMemberCardDialog(MemberCardDialog Dialog);
const MemberCardDialog &CurrentMemberCardDialog();

} // namespace quendix
