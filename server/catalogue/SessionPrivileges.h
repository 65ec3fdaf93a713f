#pragma once

#include "server/catalogue/CatalogueTable.h"

#include <QList>
#include <QString>

namespace quendix {

class DbConnection;

// What the sessions' login roles (DbLoginRole) may do with the tables of one
// schema, set by the owner after tables were created or replaced (database
// creation, synchronisation, restore, every start), in one transaction;
// running it again changes nothing, and remakes no guard that is right
// (GuardObjects). Both roles read every table and write only what the catalogue's
// tables declare (SessionWrites): table and column privileges, and guards
// that check the declared right of the session's user, whom the server
// registers for each session's engine process in SessionUserTable (no
// session reads or writes it). What no table declares, no session writes:
// - the tables that decide who may do what (RIGHTSITM, USERS, USER_STORE)
//   are written by the rights role alone, each statement checking that its
//   user still holds the rights window's rights; a session counts only its
//   own logons in USERS;
// - the figures that postings compute (stock, journal, balances, cards,
//   counters) change only through the owner's routines, which check the
//   session's right and company (qov_app_right, qov_app_company);
// - the catalogue's description of the database is read-only;
// - the plug-ins (WG_MANAGER) are written with the plug-in manager's rights;
// - a posted document and its lines (PostedDocumentGuard);
// - a document for a partner that is stopped or not of its company, or past
//   its customer's credit limit; a till's line taken back without the right.
class SessionPrivileges final
{
public:
    // `tables`: the catalogue's tables of that schema, with their declared
    // writes. `schema` empty: the connection's current schema. The catalogue
    // schema reads the sessions' rights from `rightsSchema`, the user schema
    // in the same database; without it the declared writes go unchecked.
    static void Apply(DbConnection &owner, const QList<CatalogueTable> &tables, const QString &schema,
                      const QString &rightsSchema);
    // The same with the delivered catalogue's tables (CatalogueFiles): the
    // business tables for a user schema, the catalogue tables otherwise.
    static void Apply(DbConnection &owner, const QString &schema = QString(), const QString &rightsSchema = QString());

    // The posting routines (USER_EXECDJ and the rules it runs) and the
    // rebuilds the maintenance's routines run only for the owner: the
    // server posts on its own connection after checking the request. Run
    // again after a routine is installed anew.
    static void ApplyRoutines(DbConnection &owner, const QString &schema = QString());

    // A table the owner has just made, and the sequences it owns, closed to
    // both session roles: the owner's default privileges give the roles
    // everything, and until Apply runs, no policy or guard would hold it.
    // Nothing when the roles do not exist yet.
    static void CloseNewTable(DbConnection &owner, const QString &table);

    // What a session is told when the database refuses it a write there.
    static QString RightsRefusal();
    static bool IsRightsTable(const QString &table);

private:
    static void applyInOneUnit(DbConnection &owner, const QList<CatalogueTable> &tables, const QString &schema,
                               const QString &rightsSchema);
};

} // namespace quendix
