#pragma once

#include "foundation/Decimal.h"

#include <QString>

namespace quendix {

// Every change of a card's value or points is one request to a server
// routine that books the ledger row and recomputes the card from its whole
// ledger in one transaction; each returns the balance it left. Refusals
// come back as quendix::Exception with the server's text.
Decimal TopUpCard(const QString &Card, Decimal Amount);
Decimal AdjustCardPoints(const QString &Card, Decimal Points);
// Target's new stored value.
Decimal TransferCardValue(const QString &Source, const QString &Target, Decimal Amount);
// The card and its ledger; refused while it holds value or points or a
// retail bill names it.
void DeleteCard(const QString &Card);

// A card text "number=code" as a reader types or returns it: the number
// before the first "=", the code after it. HasCode is false for a number
// typed by hand (no "=").
struct CardText {
    QString number;
    QString code;
    bool hasCode = false;
};
CardText ParseCardText(const QString &Text);

// Six digits 0-9 from the system's secure random source.
QString NewCardCheckCode();

} // namespace quendix
