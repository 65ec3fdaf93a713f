#pragma once

#include "foundation/Decimal.h"

#include <QString>

namespace quendix {

// What the sale window holds of the member card on the current bill. One
// value, so that starting or setting aside a bill resets all of it at once.
struct RetailCardState {
    QString number; // empty: no card
    int type = -1; // VIP.VIP_TYPE, -1 without a card
    Decimal discount = Decimal::fromInt(-1); // percentage from the card dialog; -1 none
    Decimal spend = Decimal::fromInt(-1); // stored value to pay with; -1 none
    Decimal pointsMoney = Decimal::fromInt(-1); // points money to redeem; -1 none

    bool onBill() const { return !number.trimmed().isEmpty(); }
};

} // namespace quendix
