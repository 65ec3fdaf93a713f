#include "server/db/SessionRoles.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"

namespace quendix {

namespace {

// The engine's functions that reach beyond one session's own request: ending
// or cancelling another backend (every ordinary user logs in as one role),
// locks that outlive the request that took them, large objects and log
// messages, which outlive the session, the statements of the other
// sessions (the same role sees their texts), and those that run a statement
// given as a text, which the server's look at a client's statement cannot
// see into (a set_config there sized the process).
const char kSignalFunctions[] =
    "SELECT p.oid::regprocedure::text FROM pg_proc p WHERE p.pronamespace = 'pg_catalog'::regnamespace"
    " AND (p.proname IN ('pg_terminate_backend', 'pg_cancel_backend', 'pg_logical_emit_message',"
    " 'pg_stat_get_activity', 'pg_stat_get_backend_activity', 'loread', 'lowrite', 'query_to_xml',"
    " 'query_to_xml_and_xmlschema', 'ts_stat', 'ts_rewrite')"
    " OR p.proname LIKE 'pg\\_%advisory\\_%' OR p.proname LIKE 'lo\\_%')";
// The view of every connection's statement, read by the server alone.
const char kActivityView[] = "pg_catalog.pg_stat_activity";

// Everybody (PUBLIC) has these by default; the owner keeps them.
void withholdFromSessions(DbConnection &connection, const QString &ownerRole)
{
    // A temporary table named like a table of the database would stand in
    // for it in every statement of that connection. Only the database's
    // owner (or a superuser) may take this; for anybody else the engine
    // warns and changes nothing.
    connection.ExecuteSql(QStringLiteral("REVOKE TEMPORARY ON DATABASE ")
                          + connection.Query(QStringLiteral("SELECT quote_ident(current_database())")).text(0, 0)
                          + QStringLiteral(" FROM PUBLIC"));
    const DbResult super =
        connection.Query(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"));
    if (super.rowCount() == 0 || super.text(0, 0) != QStringLiteral("t"))
        return; // SessionPowersLeft tells the operator
    const DbResult functions = connection.Query(QString::fromLatin1(kSignalFunctions));
    for (int i = 0; i < functions.rowCount(); ++i) {
        const QString f = functions.text(i, 0);
        connection.ExecuteSql(QStringLiteral("REVOKE EXECUTE ON FUNCTION ") + f + QStringLiteral(" FROM PUBLIC"));
        connection.ExecuteSql(QStringLiteral("GRANT EXECUTE ON FUNCTION ") + f + QStringLiteral(" TO ") + ownerRole);
    }
    const QString view = QString::fromLatin1(kActivityView);
    connection.ExecuteSql(QStringLiteral("REVOKE SELECT ON ") + view + QStringLiteral(" FROM PUBLIC"));
    connection.ExecuteSql(QStringLiteral("GRANT SELECT ON ") + view + QStringLiteral(" TO ") + ownerRole);
}

// A login role's defaults (ALTER ROLE ... SET), for every database and for
// each one, back to none: they would hold in every session of it.
void resetRoleSettings(DbConnection &connection, const QString &role)
{
    connection.ExecuteSql(QStringLiteral("ALTER ROLE ") + role + QStringLiteral(" RESET ALL"));
    const DbResult databases =
        connection.Query(QStringLiteral("SELECT quote_ident(d.datname) FROM pg_db_role_setting s"
                                        " JOIN pg_database d ON d.oid = s.setdatabase"
                                        " JOIN pg_roles r ON r.oid = s.setrole WHERE r.rolname = $1"),
                         {Variant(role)});
    for (int i = 0; i < databases.rowCount(); ++i)
        connection.ExecuteSql(QStringLiteral("ALTER ROLE ") + role + QStringLiteral(" IN DATABASE ")
                              + databases.text(i, 0) + QStringLiteral(" RESET ALL"));
}

} // namespace

QString SessionUserTable()
{
    return QStringLiteral("QOV_SESSION");
}

QStringList SessionPowersLeft(DbConnection &connection, const QString &owner)
{
    const QString ordinary = DbLoginRole(owner.toLower(), DbLogin::Ordinary);
    QStringList left;
    const DbResult functions = connection.Query(QString::fromLatin1(kSignalFunctions));
    for (int i = 0; i < functions.rowCount(); ++i) {
        const DbResult may =
            connection.Query(QStringLiteral("SELECT has_function_privilege($1, $2::regprocedure, 'EXECUTE')"),
                             {Variant(ordinary), Variant(functions.text(i, 0))});
        if (may.text(0, 0) == QStringLiteral("t"))
            left.append(functions.text(i, 0));
    }
    const DbResult activity =
        connection.Query(QStringLiteral("SELECT has_table_privilege($1::name, $2::text, 'SELECT')"),
                         {Variant(ordinary), Variant(QString::fromLatin1(kActivityView))});
    if (activity.text(0, 0) == QStringLiteral("t"))
        left.append(QString::fromLatin1(kActivityView));
    const DbResult temp = connection.Query(
        QStringLiteral("SELECT has_database_privilege($1, current_database(), 'TEMPORARY')"), {Variant(ordinary)});
    if (temp.text(0, 0) == QStringLiteral("t"))
        left.append(QStringLiteral("TEMPORARY"));
    return left;
}

void ProvideSessionRoles(DbConnection &connection, const QString &owner, const QString &password)
{
    const QString ownerRole = owner.toLower();
    if (!IsSqlIdentifier(ownerRole) || ownerRole.contains(u'.'))
        throw Exception(QStringLiteral("数据库用户名“%1”不是有效的名称").arg(owner));
    const QString ordinary = DbLoginRole(ownerRole, DbLogin::Ordinary);
    const QString rights = DbLoginRole(ownerRole, DbLogin::RightsAdmin);
    const DbResult self =
        connection.Query(QStringLiteral("SELECT rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user"));
    const bool mayCreate = self.rowCount() > 0 && self.text(0, 0) == QStringLiteral("t");
    for (const QString &role : {ordinary, rights}) {
        const bool exists =
            connection.Query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), {Variant(role)}).rowCount()
            > 0;
        if (!mayCreate) {
            if (!exists)
                throw Exception(QStringLiteral("数据库服务器上没有登录角色“%1”和“%2”：请数据库管理员建立这两个角色"
                                               "（可以登录，口令与“%3”相同，不是任何角色的成员），"
                                               "或者允许“%3”建立角色")
                                    .arg(ordinary, rights, ownerRole));
        } else {
            // The verifier, not the password, goes into the statement.
            const QString verifier = connection.EncryptPassword(role, password);
            connection.ExecuteSql((exists ? QStringLiteral("ALTER ROLE ") : QStringLiteral("CREATE ROLE ")) + role
                                  + QStringLiteral(" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION"
                                                   " NOBYPASSRLS PASSWORD ")
                                  + QuoteSqlString(verifier));
            // A session may set its role's defaults and password itself;
            // whatever one left is undone here, the password above.
            resetRoleSettings(connection, role);
        }
        // A member of the owner could SET ROLE to it and write anything.
        const DbResult member = connection.Query(
            QStringLiteral("SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = $1"),
            {Variant(role)});
        if (member.rowCount() > 0)
            throw Exception(QStringLiteral("数据库登录角色“%1”不能是其他角色的成员").arg(role));
    }
    withholdFromSessions(connection, ownerRole);
    const QString grantees = ordinary + QStringLiteral(", ") + rights;
    const QString defaults = QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE ") + ownerRole;
    connection.ExecuteSql(defaults + QStringLiteral(" GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON TABLES TO ")
                          + grantees);
    connection.ExecuteSql(defaults + QStringLiteral(" GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO ") + grantees);
    connection.ExecuteSql(defaults + QStringLiteral(" GRANT USAGE ON SCHEMAS TO ") + grantees);
}

bool LimitSessionRoles(DbConnection &connection, const QString &owner, int tempFileLimitMiB)
{
    const DbResult super =
        connection.Query(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"));
    if (super.rowCount() == 0 || super.text(0, 0) != QStringLiteral("t"))
        return false;
    const QString ownerRole = owner.toLower();
    for (DbLogin login : {DbLogin::Ordinary, DbLogin::RightsAdmin}) {
        const QString role = DbLoginRole(ownerRole, login);
        // Only a superuser may set it: a session cannot raise it for itself.
        connection.ExecuteSql(
            tempFileLimitMiB > 0
                ? QStringLiteral("ALTER ROLE %1 SET temp_file_limit = '%2MB'").arg(role).arg(tempFileLimitMiB)
                : QStringLiteral("ALTER ROLE %1 RESET temp_file_limit").arg(role));
    }
    return true;
}

} // namespace quendix
