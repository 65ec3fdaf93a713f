/*
 * Turns card operations into single SELECT statements that call a server routine and return its
 * value as a Decimal. It also splits card texts and generates check codes, both without the
 * server.
 */
#include "client/retail/MemberCardLedger.h"

#include "client/core/RequestFunctions.h"
#include "foundation/SqlLiterals.h"
#include "foundation/Variant.h"

#include <QRandomGenerator>

namespace quendix {

namespace {

Decimal callRoutine(const QString &Call)
{
    return GET_SQLFIELD(QStringLiteral("SELECT ") + Call + QStringLiteral(" AS V"), QStringLiteral("V")).toDecimal();
}

QString amount(Decimal Value)
{
    return VarToSqlVar(Variant(Value));
}

} // namespace

Decimal TopUpCard(const QString &Card, Decimal Amount)
{
    // The two-argument arg fills both places in one pass, so a "%2" inside the card number is not
    // taken for a placeholder.
    return callRoutine(QStringLiteral("VIP_TOPUP(%1, %2)").arg(QuoteSqlString(Card), amount(Amount)));
}

Decimal AdjustCardPoints(const QString &Card, Decimal Points)
{
    return callRoutine(QStringLiteral("VIP_ADD_POINTS(%1, %2)").arg(QuoteSqlString(Card), amount(Points)));
}

Decimal TransferCardValue(const QString &Source, const QString &Target, Decimal Amount)
{
    return callRoutine(
        QStringLiteral("VIP_TRANSFER(%1, %2, %3)").arg(QuoteSqlString(Source), QuoteSqlString(Target), amount(Amount)));
}

void DeleteCard(const QString &Card)
{
    callRoutine(QStringLiteral("VIP_DELETE(%1)").arg(QuoteSqlString(Card)));
}

CardText ParseCardText(const QString &Text)
{
    // Only the first "=" splits: "123=45=6" gives number "123" and code "45=6".
    const qsizetype at = Text.indexOf(u'=');
    if (at < 0)
        return {Text, QString(), false};
    return {Text.left(at), Text.mid(at + 1), true};
}

QString NewCardCheckCode()
{
    QString code;
    // Digits are appended as characters, so leading zeros survive and the length is always six.
    for (int i = 0; i < 6; ++i)
        code += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return code;
}

} // namespace quendix
