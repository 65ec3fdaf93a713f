#pragma once

#include <QString>

namespace quendix {

class DbConnection;

// What the sessions' login roles (DbLoginRole) may do with the tables of one
// schema, set by the owner after tables were created or replaced (database
// creation, synchronisation, restore, every start); running it again changes
// nothing. Both roles read and write every table, except:
// - the tables that decide who may do what (RIGHTSITM, USERS, USER_STORE)
//   are written by the rights role alone; the ordinary one may only count
//   its logons in USERS;
// - the catalogue's description of the database, whose statements the
//   server runs as the owner, is read-only to both;
// - the plug-ins (WG_MANAGER) are written with the plug-in manager's rights
//   of the session's user, whom the server registers for each session's
//   engine process in SessionUserTable (no session reads or writes it);
// - a posted document and its lines (PostedDocumentGuard);
// - the stock (CURRENTS) and its journal change only through the owner's
//   routines: postings, and the opening stock and rebuilds, which check
//   the session's right and company (qov_app_right, qov_app_company).
class SessionPrivileges final
{
public:
    // `schema` empty: the connection's current schema.
    static void Apply(DbConnection &owner, const QString &schema = QString());

    // The posting routines (USER_EXECDJ and the rules it runs) and the
    // rebuilds the maintenance's routines run only for the owner: the
    // server posts on its own connection after checking the request. Run
    // again after a routine is installed anew.
    static void ApplyRoutines(DbConnection &owner, const QString &schema = QString());

    // What a session is told when the database refuses it a write there.
    static QString RightsRefusal();
    static bool IsRightsTable(const QString &table);
};

} // namespace quendix
