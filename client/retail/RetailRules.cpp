/*
 * Calculates the money side of a sale from its arguments alone, keeping no state between calls:
 * the figures of a bill, the member price of a new line, and the spread of a changed total over
 * the lines. Percentages say what remains to be paid, so 90 turns 100 into 90.
 */
#include "client/retail/RetailRules.h"

#include "foundation/Exception.h"

#include <cmath>

namespace quendix {

namespace {

Decimal shown(Decimal value)
{
    return value.roundTo(2);
}

Decimal percentOf(Decimal value, Decimal percent)
{
    return value * percent / Decimal::fromInt(100);
}

// a x b / c on scaled values, rounded half to even.
int64_t mulDiv(int64_t a, int64_t b, int64_t c)
{
    // The product of two scaled values can exceed 64 bits, hence __int128. The rounding below
    // needs a product not below 0 and c above 0, as SpreadBillAmount ensures. Half goes to even: 5
    // / 2 gives 2, 7 / 2 gives 4.
    const __int128 n = static_cast<__int128>(a) * b;
    __int128 q = n / c;
    const __int128 r = n % c;
    const __int128 twice = r * 2;
    if (twice > c || (twice == c && (q % 2) != 0))
        ++q;
    return static_cast<int64_t>(q);
}

} // namespace

RetailFigures ComputeRetailFigures(Decimal SumTagAmount, Decimal SumAmount, const RetailCardState &Card,
                                   std::optional<Decimal> Tendered)
{
    RetailFigures f;
    f.tagAmount = shown(SumTagAmount);
    f.saving = shown(SumTagAmount - SumAmount);
    const Decimal due = shown(SumAmount);
    // A bill of returns (due below 0) is not paid by the card.
    if (Card.spend > Decimal() && due > Decimal())
        f.storedValuePaid = shown(Card.spend >= due ? due : Card.spend);
    // With 100 to pay, 30 stored value and 80 points money, 30 is taken first, the rest is 70, and
    // only 70 of the points money is used. The -1 for none fails the tests above 0.
    const Decimal rest = shown(SumAmount - f.storedValuePaid);
    if (Card.pointsMoney > Decimal() && rest > Decimal())
        f.pointsMoneyPaid = shown(Card.pointsMoney >= rest ? rest : Card.pointsMoney);
    f.cardPayment = f.storedValuePaid + f.pointsMoneyPaid;
    f.due = shown(SumAmount - f.cardPayment);
    // An empty box counts as 0, so the change is then minus the amount due.
    f.tendered = shown(Tendered.value_or(Decimal()));
    f.change = shown(f.tendered - f.due);
    return f;
}

bool MemberDiscountCounts(const std::optional<MemberDiscountRow> &Row, double OrderDate)
{
    if (!Row || Row->discount <= Decimal() || Row->discount >= Decimal::fromInt(100))
        return false;
    // Only whole days are compared: a bill at 45000.75 still falls within a row that ends at
    // 45000.
    const double day = std::floor(OrderDate);
    if (Row->start && day < std::floor(*Row->start))
        return false;
    if (Row->end && day > std::floor(*Row->end))
        return false;
    return true;
}

Decimal MemberTypePrice(Decimal ListPrice, const RetailCardState &Card,
                        const std::optional<MemberDiscountRow> &Category, const std::optional<MemberDiscountRow> &Goods,
                        double OrderDate)
{
    const bool card = Card.onBill();
    Decimal price = ListPrice;
    if (card && Card.discount > Decimal() && Card.discount < Decimal::fromInt(100))
        price = percentOf(ListPrice, Card.discount);
    // The goods row must come last. With list price 100, card 90, category 80 and goods 50, a card
    // bill goes 90, 72, 36; without a card the category gives 80 and the goods row starts again
    // from 100, giving 50.
    for (const std::optional<MemberDiscountRow> *row : {&Category, &Goods})
        if (MemberDiscountCounts(*row, OrderDate))
            price = percentOf(card ? price : ListPrice, (*row)->discount);
    return price;
}

std::vector<Decimal> SpreadBillAmount(const std::vector<Decimal> &Amounts, Decimal Difference)
{
    int64_t positive = 0;
    size_t largest = Amounts.size();
    for (size_t i = 0; i < Amounts.size(); ++i)
        if (Amounts[i] > Decimal()) {
            positive += Amounts[i].scaled();
            if (largest == Amounts.size() || Amounts[i] > Amounts[largest])
                largest = i;
        }
    if (positive == 0)
        throw Exception(QStringLiteral("没有金额大于0的商品，不能更改收款金额"));
    const int64_t target = positive + Difference.scaled();
    // A target of exactly 0 is allowed and brings the positive lines to 0.
    if (target < 0)
        throw Exception(QStringLiteral("更改后的收款金额不能使商品金额小于0"));
    std::vector<Decimal> result = Amounts;
    int64_t given = 0;
    // Shares to the cent, so that the lines a receipt prints add up to the
    // bill; the rest is a few cents at most and the largest line bears it.
    for (size_t i = 0; i < Amounts.size(); ++i)
        if (Amounts[i] > Decimal()) {
            result[i] = Decimal::fromScaled(mulDiv(Amounts[i].scaled(), target, positive)).roundTo(2);
            given += result[i].scaled();
        }
    // Three lines of 10.00 with a difference of -1.00 get 9.67 each, 29.01 in all; the first of
    // them takes the -0.01 and becomes 9.66, which makes 29.00.
    result[largest] = Decimal::fromScaled(result[largest].scaled() + target - given);
    if (result[largest] < Decimal())
        result[largest] = Decimal();
    return result;
}

} // namespace quendix
