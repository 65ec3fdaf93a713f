/*
 * Loads a member card together with its type in one query and works out what the card grants.
 * LoadMemberCard copies the row into a plain record, so the discount and points calculations need
 * no further request. An empty optional means that no rule applies, which differs from a discount
 * of 100 or a limit of 0. Check codes are compared by server functions, and only the yes or no
 * comes back.
 */
#include "client/retail/MemberCardRecord.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"

namespace quendix {

// The dates are inclusive. An end date loaded from null is 0, so any positive Now lies past it and
// no discount applies.
std::optional<Decimal> MemberCardRecord::DiscountFor(Decimal Due, double Now) const
{
    if (!typeFound || !discountScheme || Now < discountFrom || Now > discountUntil)
        return std::nullopt;
    const Decimal total = spendSoFar + Due;
    Decimal discount = Decimal::fromInt(100);
    // The last threshold reached wins, not the highest, so tiers need ascending order. With tiers
    // 100/95 and 500/90, the others -1, spending 450 plus 60 due makes 510 and gives 90; a total
    // of 50 keeps 100. A threshold of -1 or less switches its tier off.
    for (size_t tier = 0; tier < 4; ++tier) {
        const Decimal threshold = tiers[tier * 2];
        if (threshold > Decimal::fromInt(-1) && total >= threshold)
            discount = tiers[tier * 2 + 1];
    }
    return discount;
}

// Converts the points by the type's rule: 500 points with operator 3 and operand 100 give 5.
std::optional<Decimal> MemberCardRecord::PointsMoneyLimit() const
{
    if (!typeFound || !pointsScheme)
        return std::nullopt;
    return ApplyCardRule(points, cashOperator, cashOperand);
}

// The left join keeps a card whose type is missing: it still loads, with typeFound false, and both
// calculations then return nothing.
std::optional<MemberCardRecord> LoadMemberCard(const QString &Number)
{
    ClientDataSet card;
    OPEN_DATASET(card,
                 QStringLiteral("SELECT V.DJBH,V.STATE,V.NAME,V.DJSJ,V.END_DATE,V.SUBTOTAL,V.HYJF,V.YAJIN,"
                                "V.VIP_TYPE,T.TYPE_NO,T.TYPE_NAME,T.TYPE_ATT,T.ZK,T.ZK_1,T.ZK_2,T.ZK_3,T.ZK_4,"
                                "T.ZK_5,T.ZK_6,T.ZK_7,T.ZK_8,T.JF,T.JF_5,T.JF_6,T.STARTDATE,T.ENDDATE "
                                "FROM VIP V LEFT JOIN VIP_TYPE T ON T.CORPNO=0 AND T.TYPE_NO=V.VIP_TYPE "
                                "WHERE V.CORPNO=0 AND V.DJBH=")
                     + QuoteSqlString(Number));
    if (card.IsEmpty())
        return std::nullopt;
    const auto f = [&card](const char *name) -> Field & { return card.FieldByName(QString::fromLatin1(name)); };
    MemberCardRecord r;
    r.number = f("DJBH").AsString();
    r.state = f("STATE").AsInteger();
    r.name = f("NAME").AsString();
    r.issued = f("DJSJ").IsNull() ? 0 : f("DJSJ").AsDateTime();
    r.expires = f("END_DATE").IsNull() ? 0 : f("END_DATE").AsDateTime();
    r.storedValue = f("SUBTOTAL").AsDecimal();
    r.points = f("HYJF").AsDecimal();
    r.spendSoFar = f("YAJIN").AsDecimal();
    r.type = f("VIP_TYPE").IsNull() ? -1 : f("VIP_TYPE").AsInteger();
    // TYPE_NO comes from the joined table and is null when no type matched, even if the card
    // itself names one.
    r.typeFound = !f("TYPE_NO").IsNull();
    r.typeName = f("TYPE_NAME").AsString();
    r.typeAttribute = f("TYPE_ATT").AsInteger();
    r.discountScheme = f("ZK").AsInteger() == 1;
    // ZK_1 to ZK_8 fill tiers 0 to 7 as pairs: ZK_1 is the first threshold and ZK_2 its discount,
    // ZK_3 the second threshold, and so on.
    for (int i = 0; i < 8; ++i)
        r.tiers[static_cast<size_t>(i)] = card.FieldByName(QStringLiteral("ZK_%1").arg(i + 1)).AsDecimal();
    r.pointsScheme = f("JF").AsInteger() == 1;
    r.cashOperator = f("JF_5").AsInteger();
    r.cashOperand = f("JF_6").AsDecimal();
    r.discountFrom = f("STARTDATE").IsNull() ? 0 : f("STARTDATE").AsDateTime();
    r.discountUntil = f("ENDDATE").IsNull() ? 0 : f("ENDDATE").AsDateTime();
    return r;
}

bool CardCheckCodeMatches(const QString &Number, const QString &Code)
{
    return GET_SQLFIELD(QStringLiteral("SELECT qov_card_code_matches(%1, %2) AS V")
                            .arg(QuoteSqlString(Number), QuoteSqlString(Code)),
                        QStringLiteral("V"))
        .toBool();
}

bool CardCheckCodeTaken(const QString &Code)
{
    return GET_SQLFIELD(QStringLiteral("SELECT qov_card_code_taken(%1) AS V").arg(QuoteSqlString(Code)),
                        QStringLiteral("V"))
        .toBool();
}

// A zero divisor and an unknown operator give no value rather than an error, so callers must test
// the result.
std::optional<Decimal> ApplyCardRule(Decimal Value, int Operator, Decimal Operand)
{
    switch (Operator) {
    case 0: return Value + Operand;
    case 1: return Value - Operand;
    case 2: return Value * Operand;
    case 3:
        if (Operand.isZero())
            return std::nullopt;
        return Value / Operand;
    default: return std::nullopt;
    }
}

} // namespace quendix
