#include "server/db/SessionRoles.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"

namespace quendix {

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
        }
        // A member of the owner could SET ROLE to it and write anything.
        const DbResult member = connection.Query(
            QStringLiteral("SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = $1"),
            {Variant(role)});
        if (member.rowCount() > 0)
            throw Exception(QStringLiteral("数据库登录角色“%1”不能是其他角色的成员").arg(role));
    }
    const QString grantees = ordinary + QStringLiteral(", ") + rights;
    const QString defaults = QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE ") + ownerRole;
    connection.ExecuteSql(defaults + QStringLiteral(" GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON TABLES TO ")
                          + grantees);
    connection.ExecuteSql(defaults + QStringLiteral(" GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO ") + grantees);
    connection.ExecuteSql(defaults + QStringLiteral(" GRANT USAGE ON SCHEMAS TO ") + grantees);
}

} // namespace quendix
