#pragma once

#include "server/catalogue/SessionWrites.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quendix {

class CatalogueTable;
class DbConnection;
class GuardObjects;

// "'refusal', m, i, m, i" for a guard's arguments.
QString GuardArguments(const QString &refusal, const QList<SessionRight> &rights);

// The guards of what a session's document may hold beside the declared
// writes: the rights of its own type, rights a row's value calls for, its
// partner and credit limit, and the user's granted stores, also at posting.
// Only for a user schema, whose session record they read.
class DocumentGuards final
{
public:
    // Makes the guards' functions in schema `ns`, those of the granted
    // stores and of partners where the schema has their tables.
    DocumentGuards(DbConnection &owner, const QString &ns, const QString &ownerOid, bool storeGrants, bool partners);
    // The triggers `t` declares, at `qualified`.
    void want(GuardObjects &guards, const CatalogueTable &t, const QString &qualified);
    // Once every table is through: the posting's look at the granted
    // stores. `citext` the extension's schema, empty without it.
    void finish(const QString &citext);

private:
    DbConnection &m_owner;
    const QString m_ns;
    const QString m_ownerOid;
    const bool m_storeGrants;
    const bool m_partners;
    QStringList m_postingBranches;
};

} // namespace quendix
