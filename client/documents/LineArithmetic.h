#pragma once

#include "foundation/Decimal.h"

namespace quendix {

class ClientDataSet;

// The price, discount and amount rules of a document line. Each result is
// worked out exactly from the four-place inputs and rounded once, to four
// places with halves to the even neighbour, so a discount taken from a
// price does not lose places in between. A result that does not fit
// throws quendix::Exception.
namespace LineArithmetic {

// DISCOUNT x LS_PRICE / 100.
Decimal PriceFromDiscount(Decimal Discount, Decimal RetailPrice);
// PRICE / LS_PRICE x 100; 100 when there is no retail price.
Decimal DiscountFromPrice(Decimal Price, Decimal RetailPrice);
// PRICE x QUANTITY x UNIT_TAX; the price itself while the quantity is 0.
Decimal LineAmount(Decimal Price, Decimal Quantity, int UnitTax);
// AMOUNT / (QUANTITY x UNIT_TAX); the amount while the quantity is 0, 0 for
// no amount.
Decimal PriceFromAmount(Decimal Amount, Decimal Quantity, int UnitTax);
// Units per piece are never below 1.
inline int UnitTaxOf(int UnitTax)
{
    return UnitTax < 1 ? 1 : UnitTax;
}
// The largest quantity and price a line takes: beyond them amounts no longer
// fit the money columns and the reports' cells.
inline constexpr Decimal MaxQuantity = Decimal::fromScaled(int64_t{1000000000} * Decimal::Scale);
inline constexpr Decimal MaxPrice = Decimal::fromScaled(int64_t{10000000000} * Decimal::Scale);
// Throws quendix::Exception naming the value that is too large.
void CheckLineLimits(Decimal Quantity, Decimal Price);
// A discount typed for a line is a percentage of the tag price, 0 to 100;
// throws quendix::Exception for anything else.
void CheckTypedDiscount(Decimal Discount);
// Whether a line copied from an order line stays out of the document: the
// order line had a quantity and what is left of it comes to nothing, its
// quantity and amount cut to whole numbers. A line left with no quantity at
// all stays out too, as it could not be stored.
inline bool OrderLineSkipped(Decimal Ordered, Decimal Open, Decimal Amount)
{
    if (Open.isZero())
        return true;
    return !Ordered.isZero() && Open.truncatedToInt() == 0 && Amount.truncatedToInt() == 0;
}

} // namespace LineArithmetic

// The fields of the current line. A type's lines may lack any of them: a
// missing one reads as 0 and is not written.
Decimal LineDecimal(ClientDataSet &Lines, const char16_t *Name);
void SetLineDecimal(ClientDataSet &Lines, const char16_t *Name, Decimal Value);
// UNIT_TAX, raised to 1 in the row when below; 1 without the field.
int LineUnitTax(ClientDataSet &Lines);
// AMOUNT from PRICE and QUANTITY.
void LineAmountRule(ClientDataSet &Lines, int UnitTax);
// PRICE from AMOUNT and QUANTITY.
void LinePriceFromAmountRule(ClientDataSet &Lines, int UnitTax);
// LSJE, the tag amount: LS_PRICE x QUANTITY x UNIT_TAX, as the list price
// is a piece's.
void LineTagAmountRule(ClientDataSet &Lines, int UnitTax);

} // namespace quendix
