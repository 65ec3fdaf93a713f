#pragma once

#include <QString>
#include <QStringList>

namespace quendix {

class DbConnection;

// Makes the sessions' two login roles of `owner` (DbLoginRole) exist with
// `password`, members of no role, and has every table, sequence and schema
// the owner creates from now on in the connection's database granted to
// them (default privileges); what they may not do is taken back table by
// table afterwards (SessionPrivileges). `connection`: the cluster's
// superuser, or an external server's owner itself, on qov_jxc. Throws a
// message naming the roles when they are missing and the connection may
// not create them.
// When it may create them, also sets the roles' passwords anew and takes
// back every default a role was given (ALTER ROLE ... SET).
// Also takes from everybody but the owner the temporary objects and, when
// the connection is a superuser's, the engine's functions that end or cancel
// other backends, hold advisory locks, make large objects or log messages,
// and the view and functions that show the other connections' statements.
void ProvideSessionRoles(DbConnection &connection, const QString &owner, const QString &password);

// What of the above the sessions' ordinary role may still do in the
// connection's database (function signatures, views, "TEMPORARY"): an external
// server's owner that is no superuser cannot take those functions back.
QStringList SessionPowersLeft(DbConnection &connection, const QString &owner);

// Sets on both login roles of `owner` the temporary files one statement may
// write (temp_file_limit, in MiB; 0: none), which only a superuser may set
// or raise, so no session lifts it for itself. False, changing nothing,
// when the connection is not a superuser's. After ProvideSessionRoles,
// which takes it back.
bool LimitSessionRoles(DbConnection &connection, const QString &owner, int tempFileLimitMiB);

// The server's own table of the user schema that tells the database which
// application user each session's engine process serves (process id, user);
// never backed up or restored, written only by the owner.
QString SessionUserTable();

} // namespace quendix
