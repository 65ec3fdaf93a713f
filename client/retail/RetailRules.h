#pragma once

#include "client/retail/RetailCardState.h"
#include "foundation/Decimal.h"

#include <optional>
#include <vector>

namespace quendix {

// The figures panel of the sale window, each to two places as shown.
struct RetailFigures {
    Decimal tagAmount; // 消费金额: sum of LSJE
    Decimal saving; // 优惠金额: LSJE - AMOUNT
    Decimal due; // 应收金额: AMOUNT less the card payment
    Decimal tendered; // 实收金额
    Decimal change; // 找零金额: tendered - due
    Decimal cardPayment; // 卡消费额: stored value plus points money used
    Decimal storedValuePaid; // the stored value part of cardPayment
    Decimal pointsMoneyPaid; // the points money part of cardPayment
};

// The card pays first from its stored value, then from points money, each at
// most what is still due. Tendered is empty when the box holds no number.
RetailFigures ComputeRetailFigures(Decimal SumTagAmount, Decimal SumAmount, const RetailCardState &Card,
                                   std::optional<Decimal> Tendered);

// A member-type discount row (VIPTYPE_SPFL or VIPTYPE_SP). Dates are
// date-time values; a missing date leaves that side open.
struct MemberDiscountRow {
    Decimal discount;
    std::optional<double> start;
    std::optional<double> end;
};

// Whether Row gives a discount on a bill of OrderDate: strictly between 0
// and 100, and the bill's day within the row's days, both included.
bool MemberDiscountCounts(const std::optional<MemberDiscountRow> &Row, double OrderDate);

// The price of a new line from its list price: on a card bill the card's
// discount, the category discount and the goods discount multiply; without
// a card the goods discount replaces the category discount.
Decimal MemberTypePrice(Decimal ListPrice, const RetailCardState &Card,
                        const std::optional<MemberDiscountRow> &Category, const std::optional<MemberDiscountRow> &Goods,
                        double OrderDate);

// The line amounts after the bill is to change by Difference: shared pro
// rata to the cent over the lines of positive amount (the others stay),
// none below 0, the rounding rest on the largest line. Throws quendix::Exception when no
// line has a positive amount or the bill would go below 0.
std::vector<Decimal> SpreadBillAmount(const std::vector<Decimal> &Amounts, Decimal Difference);

} // namespace quendix
