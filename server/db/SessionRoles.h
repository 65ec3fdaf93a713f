#pragma once

#include <QString>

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
void ProvideSessionRoles(DbConnection &connection, const QString &owner, const QString &password);

} // namespace quendix
