/*
 * Works out prices, discounts and amounts of document lines in scaled integers and applies them to
 * the current row. The functions in LineArithmetic touch no data set: they form one 128-bit
 * fraction, which ratio() rounds a single time. The row rules further down read fields through
 * LineDecimal, calculate, and store through SetLineDecimal, so a missing field does no harm to the
 * rest.
 */
#include "client/documents/LineArithmetic.h"

#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <limits>

namespace quendix::LineArithmetic {

namespace {

using Wide = __int128;

// Numerator / Denominator as a four-place value (both already in
// ten-thousandths), rounded half to even.
Decimal ratio(Wide Numerator, Wide Denominator)
{
    // Moves the sign to the numerator, because the rounding test below compares with a positive
    // denominator.
    if (Denominator < 0) {
        Numerator = -Numerator;
        Denominator = -Denominator;
    }
    Wide q = Numerator / Denominator;
    Wide r = Numerator % Denominator;
    if (r < 0)
        r = -r;
    const Wide twice = 2 * r;
    // Division truncates toward zero, so rounding steps away from it. 5/2 stays at 2 because 2 is
    // even, while 7/2 goes from 3 to 4. The step takes its sign from the numerator, as q may be 0:
    // -3/4 becomes -1.
    if (twice > Denominator || (twice == Denominator && (q % 2) != 0))
        q += Numerator < 0 ? -1 : 1;
    // The range is tested while the value is still wide; the cast below would cut it silently.
    if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min())
        throw Exception(QStringLiteral("数值超出范围"));
    return Decimal::fromScaled(static_cast<int64_t>(q));
}

} // namespace

void CheckLineLimits(Decimal Quantity, Decimal Price)
{
    // Limits apply to the magnitude, so negative quantities are bound by them too.
    if (Quantity.abs() > MaxQuantity)
        throw Exception(QStringLiteral("对不起，数量不能超过") + MaxQuantity.toString());
    if (Price.abs() > MaxPrice)
        throw Exception(QStringLiteral("对不起，单价不能超过") + MaxPrice.toString());
}

void CheckTypedDiscount(Decimal Discount)
{
    if (Discount < Decimal() || Discount > Decimal::fromInt(100))
        throw Exception(QStringLiteral("对不起，折扣只能在0到100之间，请重新输入（100为不打折）"));
}

Decimal PriceFromDiscount(Decimal Discount, Decimal RetailPrice)
{
    // Discount 85 on a price of 20 is 850000 x 200000 / 1000000 = 170000, which reads as 17.0000.
    return ratio(Wide(Discount.scaled()) * RetailPrice.scaled(), Wide(100) * Decimal::Scale);
}

Decimal DiscountFromPrice(Decimal Price, Decimal RetailPrice)
{
    if (RetailPrice.isZero())
        return Decimal::fromInt(100);
    return ratio(Wide(Price.scaled()) * 100 * Decimal::Scale, RetailPrice.scaled());
}

Decimal LineAmount(Decimal Price, Decimal Quantity, int UnitTax)
{
    if (Quantity.isZero())
        return Price;
    // Both factors carry the scale, so one of the two is divided out again.
    return ratio(Wide(Price.scaled()) * Quantity.scaled() * UnitTaxOf(UnitTax), Decimal::Scale);
}

Decimal PriceFromAmount(Decimal Amount, Decimal Quantity, int UnitTax)
{
    if (Amount.isZero())
        return Decimal();
    // Mirrors LineAmount, which returns the price for a zero quantity, so going there and back
    // keeps the value.
    if (Quantity.isZero())
        return Amount;
    return ratio(Wide(Amount.scaled()) * Decimal::Scale, Wide(Quantity.scaled()) * UnitTaxOf(UnitTax));
}

} // namespace quendix::LineArithmetic

namespace quendix {

Decimal LineDecimal(ClientDataSet &Lines, const char16_t *Name)
{
    Field *f = Lines.FindField(Name);
    return f ? f->AsDecimal() : Decimal();
}

void SetLineDecimal(ClientDataSet &Lines, const char16_t *Name, Decimal Value)
{
    if (Field *f = Lines.FindField(Name))
        f->SetAsDecimal(Value);
}

int LineUnitTax(ClientDataSet &Lines)
{
    Field *f = Lines.FindField(u"UNIT_TAX");
    if (!f)
        return 1;
    // Reading can write here: the row must accept changes when its UNIT_TAX is below 1.
    if (f->AsInteger() < 1)
        f->SetAsInteger(1);
    return f->AsInteger();
}

void LineAmountRule(ClientDataSet &Lines, int UnitTax)
{
    // Limits are checked first, so a refused line keeps its old AMOUNT.
    LineArithmetic::CheckLineLimits(LineDecimal(Lines, u"QUANTITY"), LineDecimal(Lines, u"PRICE"));
    SetLineDecimal(Lines, u"AMOUNT",
                   LineArithmetic::LineAmount(LineDecimal(Lines, u"PRICE"), LineDecimal(Lines, u"QUANTITY"), UnitTax));
}

void LineTagAmountRule(ClientDataSet &Lines, int UnitTax)
{
    // UnitTax is used as given, without UnitTaxOf, so callers pass at least 1, as LineUnitTax
    // returns.
    SetLineDecimal(Lines, u"LSJE",
                   LineDecimal(Lines, u"LS_PRICE") * LineDecimal(Lines, u"QUANTITY") * Decimal::fromInt(UnitTax));
}

void LinePriceFromAmountRule(ClientDataSet &Lines, int UnitTax)
{
    SetLineDecimal(
        Lines, u"PRICE",
        LineArithmetic::PriceFromAmount(LineDecimal(Lines, u"AMOUNT"), LineDecimal(Lines, u"QUANTITY"), UnitTax));
    // The price has to be derived before it can be checked, so PRICE already holds the new value
    // when this throws.
    LineArithmetic::CheckLineLimits(LineDecimal(Lines, u"QUANTITY"), LineDecimal(Lines, u"PRICE"));
}

} // namespace quendix
