#include "server/catalogue/SessionPrivileges.h"

#include "server/catalogue/CompanyPolicies.h"
#include "server/catalogue/PostedDocumentGuard.h"

#include "foundation/Exception.h"
#include "server/db/DbConnection.h"
#include "server/db/SessionRoles.h"

#include <QStringList>

namespace quendix {

namespace {

const char *const kRightsTables[] = {"RIGHTSITM", "USERS", "USER_STORE"};
// Written by the client's logon for its own user.
const char *const kLogonColumns[] = {"LAST_DATE", "DAY_REGCOUNT", "REGCOUNT"};
// The stock and its journal: written by the posting and stock routines,
// which run as the owner, never by a session's own statement.
const char *const kStockTables[] = {"CURRENTS", "STOCK_JOURNAL"};
// Rebuilds that the routines a client may call run for him after checking
// his right; on their own they are the owner's.
const char *const kOwnerRoutines[] = {"user_recalc_stock", "user_recalc_balances", "user_recalc_marks"};
const char *const kCatalogueTables[] = {"USERDATABASE",  "USERTABLE",     "USERFIELD",   "USERINDEX",
                                        "USERINDEXITEM", "USERPROCEDURE", "USERFUNCTION"};

// Whether the connection's session works for an application user who holds
// a right, for the database's own guards: the server's own connections (the
// owner) hold every right, user 1 too; a session's engine process serves
// the user the server registered for it (RightsLookup::RegisterSessions),
// nobody when none. As the client reads rights: RIGHTNO's when that user
// exists. Every name is qualified and the search path fixed.
const char kAppRightFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_app_right(fmodule integer, fitem integer) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
SELECT pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER')
    OR COALESCE(s.userid = 1, false)
    OR EXISTS (SELECT 1 FROM %1.rightsitm r WHERE r.id = fmodule AND r.item_id = fitem AND r.userid =
                   (SELECT COALESCE((SELECT o.userid FROM %1.users o WHERE o.userid = u.rightno AND u.rightno <> 0),
                                    u.userid)
                    FROM %1.users u WHERE u.userid = s.userid))
FROM (SELECT (SELECT q.userid FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid()) AS userid) s
$body$
)SQL";

// Whether the calling session works for the company `fcorpno`: its user's
// own company (USERS.CORPNO, 0 when none), as a posting checks it; the
// server's own connections and user 1 work for every company.
const char kAppCompanyFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_app_company(fcorpno integer) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
SELECT pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER')
    OR COALESCE(s.userid = 1, false)
    OR COALESCE((SELECT COALESCE(u.corpno, 0) FROM %1.users u WHERE u.userid = s.userid) = fcorpno, false)
FROM (SELECT (SELECT q.userid FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid()) AS userid) s
$body$
)SQL";

// The plug-ins run in other users' windows: they are written with the
// plug-in manager's rights (import 1, delete 3, users 4; the rest of a row,
// its script, by whoever may open the manager), however the write comes.
const char kPluginGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_plugin_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    item integer;
    refused text;
BEGIN
    IF TG_OP = 'INSERT' THEN
        item := 1;
        refused := '对不起，您没有引入外挂的权限';
    ELSIF TG_OP = 'DELETE' THEN
        item := 3;
        refused := '对不起，您没有删除外挂的权限';
    ELSE
        IF NEW.userid IS DISTINCT FROM OLD.userid AND NOT %1.qov_app_right(285, 4) THEN
            RAISE EXCEPTION '对不起，您没有修改外挂使用人的权限' USING ERRCODE = 'QP002';
        END IF;
        IF (NEW.id, NEW.type, NEW.description, NEW.script)
           IS DISTINCT FROM (OLD.id, OLD.type, OLD.description, OLD.script) THEN
            item := -1;
            refused := '对不起，您没有执行“外挂管理”的权限';
        END IF;
    END IF;
    IF item IS NOT NULL AND NOT %1.qov_app_right(285, item) THEN
        RAISE EXCEPTION '%', refused USING ERRCODE = 'QP002';
    END IF;
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$body$
)SQL";

QString joinLatin1(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

} // namespace

QString SessionPrivileges::RightsRefusal()
{
    return QStringLiteral("对不起，您没有修改操作员权限的权限");
}

bool SessionPrivileges::IsRightsTable(const QString &table)
{
    for (const char *name : kRightsTables) {
        if (table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void SessionPrivileges::ApplyRoutines(DbConnection &owner, const QString &schema)
{
    QStringList internal;
    for (const char *name : kOwnerRoutines)
        internal.append(QString::fromLatin1(name));
    const DbResult routines = owner.Query(
        QStringLiteral("SELECT quote_ident(n.nspname) || '.' || quote_ident(p.proname) || '('"
                       " || pg_get_function_identity_arguments(p.oid) || ')'"
                       " FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                       " WHERE n.nspname = COALESCE($1, current_schema())"
                       " AND (p.proname LIKE 'user\\_execdj%' OR p.proname = ANY (string_to_array($2, ',')))"
                       " AND has_function_privilege('public', p.oid, 'EXECUTE')"),
        {schema.isEmpty() ? Variant::null() : Variant(schema.toLower()), Variant(internal.join(u','))});
    for (int i = 0; i < routines.rowCount(); ++i)
        owner.ExecuteSql(QStringLiteral("REVOKE EXECUTE ON FUNCTION ") + routines.text(i, 0)
                         + QStringLiteral(" FROM PUBLIC"));
}

void SessionPrivileges::Apply(DbConnection &owner, const QString &schema)
{
    ApplyRoutines(owner, schema);
    const DbResult who = owner.Query(QStringLiteral("SELECT current_user, quote_ident(COALESCE($1, current_schema()))"),
                                     {schema.isEmpty() ? Variant::null() : Variant(schema.toLower())});
    const QString ordinary = DbLoginRole(who.text(0, 0), DbLogin::Ordinary);
    const QString rights = DbLoginRole(who.text(0, 0), DbLogin::RightsAdmin);
    const QString ns = who.text(0, 1);
    if (owner
            .Query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname IN ($1, $2)"),
                   {Variant(ordinary), Variant(rights)})
            .rowCount()
        != 2)
        throw Exception(QStringLiteral("数据库服务器上没有登录角色“%1”和“%2”").arg(ordinary, rights));
    const QString both = ordinary + QStringLiteral(", ") + rights;
    // The table in this schema, qualified; empty when there is none.
    const auto table = [&](const char *name) {
        const QString qualified = ns + u'.' + QString::fromLatin1(name).toLower();
        const DbResult r = owner.Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {Variant(qualified)});
        return r.text(0, 0) == QStringLiteral("t") ? qualified : QString();
    };

    // The user schema's table of whom each session's process serves.
    const bool userSchema = !table("USERS").isEmpty();
    const QString sessions = ns + u'.' + SessionUserTable().toLower();
    if (userSchema)
        owner.ExecuteSql(QStringLiteral("CREATE UNLOGGED TABLE IF NOT EXISTS ") + sessions
                         + QStringLiteral(" (pid integer PRIMARY KEY, userid integer NOT NULL DEFAULT 0)"));

    owner.ExecuteSql(QStringLiteral("GRANT USAGE ON SCHEMA ") + ns + QStringLiteral(" TO ") + both);
    owner.ExecuteSql(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA ") + ns
                     + QStringLiteral(" TO ") + both);
    owner.ExecuteSql(QStringLiteral("GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA ") + ns
                     + QStringLiteral(" TO ") + both);
    // Emptying a table passes by its row triggers.
    owner.ExecuteSql(QStringLiteral("REVOKE TRUNCATE ON ALL TABLES IN SCHEMA ") + ns + QStringLiteral(" FROM ") + both);

    for (const char *name : kRightsTables) {
        const QString t = table(name);
        if (t.isEmpty())
            continue;
        owner.ExecuteSql(QStringLiteral("REVOKE INSERT, UPDATE, DELETE ON ") + t + QStringLiteral(" FROM ") + ordinary);
        if (QLatin1String(name) != QLatin1String("USERS"))
            continue;
        QStringList columns;
        for (const char *column : kLogonColumns) {
            const DbResult c = owner.Query(
                QStringLiteral("SELECT 1 FROM pg_attribute WHERE attrelid = $1::regclass AND attname = lower($2)"
                               " AND NOT attisdropped"),
                {Variant(t), Variant(QString::fromLatin1(column))});
            if (c.rowCount() > 0)
                columns.append(QString::fromLatin1(column).toLower());
        }
        if (!columns.isEmpty())
            owner.ExecuteSql(QStringLiteral("GRANT UPDATE (") + joinLatin1(columns) + QStringLiteral(") ON ") + t
                             + QStringLiteral(" TO ") + ordinary);
    }
    if (userSchema) {
        owner.ExecuteSql(QStringLiteral("REVOKE ALL ON ") + sessions + QStringLiteral(" FROM ") + both);
        if (!table("RIGHTSITM").isEmpty()) {
            const QString ownerOid =
                owner.Query(QStringLiteral("SELECT oid::text FROM pg_roles WHERE rolname = current_user")).text(0, 0);
            owner.ExecuteSql(QString::fromUtf8(kAppRightFunction).arg(ns, ownerOid));
            owner.ExecuteSql(QString::fromUtf8(kAppCompanyFunction).arg(ns, ownerOid));
            const QString plugins = table("WG_MANAGER");
            if (!plugins.isEmpty()) {
                owner.ExecuteSql(QString::fromUtf8(kPluginGuardFunction).arg(ns));
                owner.ExecuteSql(QStringLiteral("CREATE OR REPLACE TRIGGER qov_plugin_guard BEFORE INSERT OR UPDATE"
                                                " OR DELETE ON ")
                                 + plugins + QStringLiteral(" FOR EACH ROW EXECUTE FUNCTION ") + ns
                                 + QStringLiteral(".qov_plugin_guard()"));
            }
        }
    }
    for (const char *name : kStockTables) {
        const QString t = table(name);
        if (!t.isEmpty())
            owner.ExecuteSql(QStringLiteral("REVOKE INSERT, UPDATE, DELETE ON ") + t + QStringLiteral(" FROM ") + both);
    }
    for (const char *name : kCatalogueTables) {
        const QString t = table(name);
        if (!t.isEmpty())
            owner.ExecuteSql(QStringLiteral("REVOKE INSERT, UPDATE, DELETE ON ") + t + QStringLiteral(" FROM ") + both);
    }
    PostedDocumentGuard::Apply(owner, ns);
    CompanyPolicies::Apply(owner, ns);
}

} // namespace quendix
