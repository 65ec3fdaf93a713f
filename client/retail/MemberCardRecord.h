#pragma once

#include "foundation/Decimal.h"

#include <QString>

#include <array>
#include <optional>

namespace quendix {

// A card (VIP, company 0) with what its type (VIP_TYPE) says, as the
// checkout and the card file read them.
struct MemberCardRecord {
    QString number;
    QString name;
    double issued = 0; // DJSJ
    double expires = 0; // END_DATE; 0 when none is set
    Decimal storedValue;
    Decimal points;
    Decimal spendSoFar; // YAJIN
    int type = -1;
    int state = 0; // 2: voided

    bool typeFound = false;
    QString typeName;
    int typeAttribute = 0; // 0 discount card, 1 stored-value card
    bool discountScheme = false;
    // Thresholds and percentages of the four tiers, in the order of ZK_1..ZK_8.
    std::array<Decimal, 8> tiers;
    bool pointsScheme = false;
    int cashOperator = 0; // JF_5
    Decimal cashOperand; // JF_6
    double discountFrom = 0;
    double discountUntil = 0;

    // The discount percentage of a purchase of Due at time Now: the last
    // tier (threshold above -1) that spend so far plus Due reaches, 100
    // when none does; nullopt when the type gives no discount then.
    std::optional<Decimal> DiscountFor(Decimal Due, double Now) const;
    // The most points money the card's points are worth; nullopt when the
    // type has no usable cash rule.
    std::optional<Decimal> PointsMoneyLimit() const;
};

// nullopt when there is no such card.
std::optional<MemberCardRecord> LoadMemberCard(const QString &Number);

// Whether the card holds the check code Code, as the database compares it:
// no session reads the codes. False for a card without one.
bool CardCheckCodeMatches(const QString &Number, const QString &Code);
// Whether some card already holds Code; for whoever may write cards.
bool CardCheckCodeTaken(const QString &Code);

// Value combined with Operand by a points rule's operator (0 add, 1
// subtract, 2 multiply, 3 divide); nullopt for another operator and for a
// division by zero.
std::optional<Decimal> ApplyCardRule(Decimal Value, int Operator, Decimal Operand);

} // namespace quendix
