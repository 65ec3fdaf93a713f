#pragma once

#include <QString>

namespace quendix {

class DbConnection;

// A member card's check code (VIP.BWTCY3) is written on the card beside its
// number; the till accepts a swiped card only when the two agree. No
// session reads the column: the database compares it for the till and
// tells the card window whether a new code is taken, answering yes or no.
class MemberCardCodes final
{
public:
    // `ns`: the schema, quoted; `ownerOid`: the owner's role; `citext`: the
    // schema of the citext extension, quoted, empty without it. Running it
    // again changes nothing.
    static void Apply(DbConnection &owner, const QString &ns, const QString &ownerOid, const QString &citext);
};

} // namespace quendix
