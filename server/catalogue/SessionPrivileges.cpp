#include "server/catalogue/SessionPrivileges.h"

#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CompanyPolicies.h"
#include "server/catalogue/DocumentGuards.h"
#include "server/catalogue/GuardObjects.h"
#include "server/catalogue/MemberCardCodes.h"
#include "server/catalogue/PostedDocumentGuard.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"
#include "server/db/DbError.h"
#include "server/db/DbTransaction.h"
#include "server/db/SessionRoles.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace quendix {

namespace {

const char *const kRightsTables[] = {"RIGHTSITM", "USERS", "USER_STORE"};
// Rebuilds that the routines a client may call run for him after checking
// his right; on their own they are the owner's.
const char *const kOwnerRoutines[] = {"user_recalc_stock", "user_recalc_balances", "user_recalc_marks"};

// Whether the connection's session works for an application user who holds
// a right, for the database's own guards: the server's own connections (the
// owner) hold every right, user 1 too; a session's engine process serves
// the user the server registered for it (RightsLookup::RegisterSessions),
// nobody when none. As the client reads rights: RIGHTNO's when that user
// exists. Every name is qualified and the search path fixed. This and the
// two below in PL/pgSQL, whose plans a session keeps: an SQL function that
// is not inlined is planned at each statement that calls it.
const char kAppRightFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_app_right(fmodule integer, fitem integer) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
RETURN (SELECT pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER')
    OR COALESCE(s.userid = 1, false)
    OR EXISTS (SELECT 1 FROM %1.rightsitm r WHERE r.id = fmodule AND r.item_id = fitem AND r.userid =
                   (SELECT COALESCE((SELECT o.userid FROM %1.users o WHERE o.userid = u.rightno AND u.rightno <> 0),
                                    u.userid)
                    FROM %1.users u WHERE u.userid = s.userid))
FROM (SELECT (SELECT q.userid FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid()) AS userid) s);
END
$body$
)SQL";

// Whether the calling session works for the company `fcorpno`: its user's
// own company (USERS.CORPNO, 0 when none), as a posting checks it; the
// server's own connections and user 1 work for every company.
const char kAppCompanyFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_app_company(fcorpno integer) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
RETURN (SELECT pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER')
    OR COALESCE(s.userid = 1, false)
    OR COALESCE((SELECT COALESCE(u.corpno, 0) FROM %1.users u WHERE u.userid = s.userid) = fcorpno, false)
FROM (SELECT (SELECT q.userid FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid()) AS userid) s);
END
$body$
)SQL";

// The application user whom the calling session serves; 0 when none.
const char kAppUserFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_app_user() RETURNS integer
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
RETURN COALESCE((SELECT q.userid FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid()), 0);
END
$body$
)SQL";

// The statement guard of a declared write: the owner (the server's own
// connections and its routines, which check rights themselves) passes; a
// session needs one of the rights its arguments list in pairs after the
// refusal.
const char kWriteGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_write_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NULL;
    END IF;
    %3
    RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
END
$body$
)SQL";
const char kWriteGuardRights[] = R"SQL(IF %1.qov_app_any_right(TG_ARGV[1:TG_NARGS - 1]) THEN
        RETURN NULL;
    END IF;)SQL";

// qov_app_right of any one of the pairs (module, item) of `fpairs`, in one
// look-up: a statement guard may list a dozen document types. In PL/pgSQL,
// whose plans a session keeps, as every statement of a session runs it.
const char kAppAnyRightFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_app_any_right(fpairs text[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    app_user integer;
    holder integer;
BEGIN
    IF pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER') THEN
        RETURN true;
    END IF;
    SELECT q.userid INTO app_user FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid();
    IF app_user IS NULL THEN
        RETURN false;
    ELSIF app_user = 1 THEN
        RETURN true;
    END IF;
    SELECT COALESCE((SELECT o.userid FROM %1.users o WHERE o.userid = u.rightno AND u.rightno <> 0), u.userid)
      INTO holder FROM %1.users u WHERE u.userid = app_user;
    -- One look-up by key a pair: a query over all the pairs would be
    -- planned anew at every call.
    FOR k IN 1 .. COALESCE(pg_catalog.array_length(fpairs, 1), 0) - 1 BY 2 LOOP
        IF EXISTS (SELECT 1 FROM %1.rightsitm r
                   WHERE r.userid = holder AND r.id = fpairs[k]::integer AND r.item_id = fpairs[k + 1]::integer) THEN
            RETURN true;
        END IF;
    END LOOP;
    RETURN false;
END
$body$
)SQL";

// What a session's new row may hold: the computed columns stay empty, zero
// or at their default, and so do the columns under a right of their own
// unless the session holds one of its rights. Arguments in segments: the
// refusal ({} for the column), the rights as "m,i,m,i" (empty: nobody), the
// number of columns, then column and default in pairs.
const char kComputedGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_computed_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    fields jsonb;
    v text;
    d text;
    rights text;
    hit text;
    n integer;
    i integer := 0;
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NEW;
    END IF;
    fields := pg_catalog.to_jsonb(NEW);
    WHILE i + 2 < TG_NARGS LOOP
        rights := TG_ARGV[i + 1];
        n := TG_ARGV[i + 2]::integer;
        hit := NULL;
        FOR k IN 0 .. n - 1 LOOP
            v := fields ->> TG_ARGV[i + 3 + 2 * k];
            d := TG_ARGV[i + 4 + 2 * k];
            IF v IS NOT NULL AND v <> '' AND v IS DISTINCT FROM d
               AND NOT (v ~ '^[-+]?[0-9]+(\.[0-9]*)?$'
                        AND (v::numeric = 0 OR (d ~ '^[-+]?[0-9]+(\.[0-9]*)?$' AND v::numeric = d::numeric))) THEN
                hit := TG_ARGV[i + 3 + 2 * k];
                EXIT;
            END IF;
        END LOOP;
        -- Rights are looked up only for a row that sets such a column.
        IF hit IS NOT NULL AND (rights = '' OR NOT %3) THEN
            RAISE EXCEPTION '%', pg_catalog.replace(TG_ARGV[i], '{}', pg_catalog.upper(hit)) USING ERRCODE = 'QP002';
        END IF;
        i := i + 3 + 2 * n;
    END LOOP;
    RETURN NEW;
END
$body$
)SQL";

// Texts a session writes stay below a size (arguments: the refusal with {}
// for the size, then column and largest size in bytes in pairs).
const char kLimitGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_limit_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    bytes bigint;
    i integer := 1;
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NEW;
    END IF;
    WHILE i + 1 < TG_NARGS LOOP
        EXECUTE pg_catalog.format('SELECT pg_catalog.octet_length(($1).%I::text)', TG_ARGV[i]) INTO bytes USING NEW;
        IF bytes > TG_ARGV[i + 1]::bigint THEN
            RAISE EXCEPTION '%', pg_catalog.replace(TG_ARGV[0], '{}', TG_ARGV[i + 1])
                USING ERRCODE = 'QP002';
        END IF;
        i := i + 2;
    END LOOP;
    RETURN NEW;
END
$body$
)SQL";

// Columns a session writes in its own user's row only (arguments: the
// refusal, the column naming the row's user).
const char kOwnRowGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_own_row_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    owner_id integer;
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NEW;
    END IF;
    EXECUTE pg_catalog.format('SELECT ($1).%I', TG_ARGV[1]) INTO owner_id USING OLD;
    IF %3 THEN
        RETURN NEW;
    END IF;
    RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
END
$body$
)SQL";

// A session's posting (ffx 1) or taking back (-1) of a document inside its
// own transaction, for the user the server registered for its process: the
// till saves a sale and posts it in one. The server checks first and words
// the refusals; these hold a session that calls it in a statement of its
// own to the same rights and company. The commit stays durable and the
// clock the server's, whatever the session set. %1 the schema, %2 the
// document number's type, %3 the search path the posting routines run with.
const char kPostDocumentFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_post_document(fcorpno integer, fdjbh %2, fdjlx integer, ffx integer)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = %3 AS $body$
DECLARE
    app_user integer;
    answer integer;
BEGIN
    SELECT q.userid INTO app_user FROM %1.qov_session q WHERE q.pid = pg_catalog.pg_backend_pid();
    IF COALESCE(app_user, 0) = 0 THEN
        RAISE EXCEPTION '对不起，您没有审核单据的权限' USING ERRCODE = 'QP002';
    END IF;
    IF app_user <> 1 THEN
        -- The items the server checks (postingRightsOf).
        IF ffx = 1 AND NOT (%1.qov_app_right(fdjlx, (CASE WHEN fdjlx = 125 THEN 1 ELSE 4 END))
                            OR (fdjlx = 125 AND %1.qov_app_right(125, 12))) THEN
            RAISE EXCEPTION '对不起，您没有审核单据的权限' USING ERRCODE = 'QP002';
        ELSIF ffx IS DISTINCT FROM 1 AND NOT %1.qov_app_right(fdjlx, (CASE WHEN fdjlx = 125 THEN 13 ELSE 5 END)) THEN
            RAISE EXCEPTION '对不起，您没有反审核单据的权限' USING ERRCODE = 'QP002';
        END IF;
        IF NOT %1.qov_app_company(fcorpno) THEN
            RAISE EXCEPTION '这张单据是[%]开的，您不是用这个公司身份登录。所以不能%',
                COALESCE((SELECT c.description FROM %1.corp c WHERE c.corpno = fcorpno), fcorpno::text),
                (CASE WHEN ffx = 1 THEN '审核！' ELSE '反审核！' END) USING ERRCODE = 'QP002';
        END IF;
    END IF;
    SET LOCAL synchronous_commit TO DEFAULT;
    SET LOCAL TimeZone TO DEFAULT;
    -- The server commits with this statement: a rule's failed answer is
    -- refused here, so that nothing of it stays.
    answer := %1.user_execdj(fcorpno, fdjbh, fdjlx, ffx, app_user);
    IF COALESCE(answer, 0) <> 0 THEN
        RAISE EXCEPTION '对不起,发生了不可预知的错误';
    END IF;
    RETURN 0;
END
$body$
)SQL";

// The rights role's writes of the tables that decide who may do what need
// the staff window (its module) and one of the items of the write, listed
// in pairs after the refusal, at each statement: a session keeps its role
// while its transaction is open, after the rights were taken from it.
const char kRightsGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_rights_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF current_user = %2
       AND NOT (%1.qov_app_right(181, -1) AND %1.qov_app_any_right(TG_ARGV[1:TG_NARGS - 1])) THEN
        RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
    END IF;
    RETURN NULL;
END
$body$
)SQL";

// A user's rows deleted under the right to delete staff, not the table's
// own: at the commit, the user himself is gone too (arguments: the refusal,
// the column naming the user, the table's own delete rights in pairs). As
// the owner, to see every user; the trigger's condition lets the owner's
// own writes by.
const char kWithUserGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_with_user_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF (%1.qov_app_right(181, -1) AND %1.qov_app_any_right(TG_ARGV[2:TG_NARGS - 1]))
       OR NOT EXISTS (SELECT 1 FROM %1.users u WHERE u.userid = (pg_catalog.to_jsonb(OLD) ->> TG_ARGV[1])::integer) THEN
        RETURN NULL;
    END IF;
    RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
END
$body$
)SQL";

// A session logged on with a branch writes its own company's staff only:
// the staff window lists no other then, and its card offers no other
// company to add or move a person to.
const char kUserCompanyGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_user_company_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF %1.qov_login_userid() <> 1 AND COALESCE(%1.qov_login_corpno(), 0) <> 0 THEN
        IF TG_OP <> 'INSERT' AND OLD.corpno IS DISTINCT FROM %1.qov_login_corpno() THEN
            RAISE EXCEPTION '对不起，您是用分公司身份登录的，只能修改和删除本公司的人员' USING ERRCODE = 'QP002';
        END IF;
        IF TG_OP <> 'DELETE' AND NEW.corpno IS DISTINCT FROM %1.qov_login_corpno() THEN
            RAISE EXCEPTION '对不起，您是用分公司身份登录的，只能增加本公司的人员，也不能修改人员的所属公司'
                USING ERRCODE = 'QP002';
        END IF;
    END IF;
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$body$
)SQL";

// Likewise the rows that go with a person (his rights, his stores), before
// and after the write (arguments: the column naming the user, the refusal).
// As the owner, to see the person whoever may read him.
const char kUserRowsCompanyGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_user_rows_company_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    company integer := COALESCE(%1.qov_login_corpno(), 0);
BEGIN
    IF %1.qov_login_userid() <> 1 AND company <> 0
       AND ((TG_OP <> 'INSERT' AND NOT EXISTS (SELECT 1 FROM %1.users u
                 WHERE u.userid = (pg_catalog.to_jsonb(OLD) ->> TG_ARGV[0])::integer AND u.corpno = company))
            OR (TG_OP <> 'DELETE' AND NOT EXISTS (SELECT 1 FROM %1.users u
                 WHERE u.userid = (pg_catalog.to_jsonb(NEW) ->> TG_ARGV[0])::integer AND u.corpno = company))) THEN
        RAISE EXCEPTION '%', TG_ARGV[1] USING ERRCODE = 'QP002';
    END IF;
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$body$
)SQL";

// A user a session deletes takes his rows of the tables that go with him
// (his rights and stores), whoever may see them. %2: a DELETE a table.
const char kUserRowsFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_user_rows_delete() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
%2
    RETURN NULL;
END
$body$
)SQL";

// The first user, the supervisor, stays: neither deleted nor renumbered by
// a session, nor marked as left, which the logon refuses.
const char kFirstUserGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_first_user_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF TG_OP = 'DELETE' THEN
        RAISE EXCEPTION '系统管理员不能删除' USING ERRCODE = 'QP002';
    ELSIF NEW.userid IS DISTINCT FROM 1 OR (NEW.isfired = '是' AND OLD.isfired IS DISTINCT FROM '是') THEN
        RAISE EXCEPTION '对不起，系统管理员不能改号，也不能设为离职' USING ERRCODE = 'QP002';
    END IF;
    RETURN NEW;
END
$body$
)SQL";

// A session deletes neither its own user nor a person the documents name
// as their maker, auditor or business person, as the staff window checks
// it before a delete. As the owner, to see every company's documents. %2:
// whether OLD is named.
const char kUserDeleteGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_user_delete_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF OLD.userid = %1.qov_app_user() THEN
        RAISE EXCEPTION '当前操作人员不能删除' USING ERRCODE = 'QP002';
    ELSIF %2 THEN
        RAISE EXCEPTION '人员已经引用' USING ERRCODE = 'QP002';
    END IF;
    RETURN OLD;
END
$body$
)SQL";

// The documents' columns that name a person, which the staff window looks
// at before it deletes one.
const struct {
    const char *table;
    const char *columns;
} kPersonColumns[] = {
    {"bscargo", "zdr, p_s, shheren"},   {"fhd_order", "zdr, shheren, p_s"},  {"lsd_order", "zdr, shheren, p_s"},
    {"orders", "zdr, shheren, p_s"},    {"sfk_order", "zdr, shheren, p_s"},  {"sqdh_order", "zdr, shheren, p_s"},
    {"ykd_order", "zdr, shheren, p_s"}, {"pdd_order", "zdr, shheren, p_s"},  {"skfp_order", "zdr, shheren, p_s"},
    {"tjd_order", "zdr, shheren, p_s"}, {"pllr_order", "zdr, shheren, p_s"}, {"cyqt_order", "p_s, shheren"},
};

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

QString lowerList(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(n.toLower());
    return out.join(QStringLiteral(", "));
}

void statementGuard(GuardObjects &guards, const QString &ns, const QString &name, const QString &event,
                    const QString &table, const QString &arguments)
{
    guards.want(name, table,
                QStringLiteral(
                    "CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH STATEMENT EXECUTE FUNCTION %4.qov_write_guard(%5)")
                    .arg(name, event, table, ns, arguments));
}

void rowGuard(GuardObjects &guards, const QString &ns, const QString &name, const QString &event, const QString &table,
              const QString &function, const QString &arguments, const QString &when = QString())
{
    guards.want(name, table,
                QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW%4 EXECUTE FUNCTION %5.%6(%7)")
                    .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(when), ns,
                         function, arguments));
}

QString groupName(const SessionWrites::ColumnGroup &g)
{
    return g.what.isEmpty() ? g.columns.join(QStringLiteral("、")) : g.what;
}

QString groupRefusal(const QString &what, const SessionWrites::ColumnGroup &g)
{
    return QStringLiteral("对不起，您没有修改%1的%2的权限").arg(what, groupName(g));
}

// Whoever may add a row holds one of the group's rights.
bool insertImpliesGroup(const SessionWrites &w, const SessionWrites::ColumnGroup &g)
{
    if (w.insertRights.isEmpty())
        return false;
    for (const SessionRight &r : w.insertRights) {
        const bool held = std::any_of(g.rights.cbegin(), g.rights.cend(),
                                      [&](const SessionRight &x) { return x.module == r.module && x.item == r.item; });
        if (!held)
            return false;
    }
    return true;
}

// The new-row guard's arguments (see qov_computed_guard); empty when the
// table has neither computed columns nor columns whose right an insert
// does not already hold, so that most tables, document lines among them,
// pay no row trigger.
QString newRowArguments(const CatalogueTable &t, const QString &what)
{
    const SessionWrites &w = t.session;
    QStringList segments;
    const auto segment = [&](const QString &refusal, const QList<SessionRight> &rights, const QStringList &columns) {
        QStringList pairs;
        for (const SessionRight &r : rights)
            pairs << QString::number(r.module) << QString::number(r.item);
        QString out = QuoteSqlString(refusal) + u',' + QuoteSqlString(pairs.join(u','))
            + QStringLiteral(", '%1'").arg(columns.size());
        for (const QString &c : columns)
            out += u',' + QuoteSqlString(c.toLower()) + u',' + QuoteSqlString(t.column(c)->defaultValue);
        segments << out;
    };
    if (!w.computed.isEmpty())
        segment(QStringLiteral("对不起，%1的“{}”由系统计算，不能直接写入").arg(what), {}, w.computed);
    for (const SessionWrites::ColumnGroup &g : w.groups) {
        if (!g.rights.isEmpty() && !insertImpliesGroup(w, g))
            segment(w.rightsRole ? SessionPrivileges::RightsRefusal() : groupRefusal(what, g), g.rights, g.columns);
    }
    return segments.join(u',');
}

// When the new-row guard has its work: a row whose guarded columns all hold
// their defaults passes it, and document lines are written many at a time.
// Only for numbers with a number as default, where "at the default" means
// the same to the engine as to the guard; empty (always) otherwise.
QString newRowCondition(const CatalogueTable &t)
{
    const SessionWrites &w = t.session;
    QStringList names = w.computed;
    for (const SessionWrites::ColumnGroup &g : w.groups) {
        if (!g.rights.isEmpty() && !insertImpliesGroup(w, g))
            names += g.columns;
    }
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    static const QRegularExpression numeric(QStringLiteral("^(integer|smallint|bigint|numeric(\\(.*\\))?)$"));
    QStringList differs;
    for (const QString &name : names) {
        const CatalogueColumn *c = t.column(name);
        if (!c || !numeric.match(c->type.toLower()).hasMatch() || !number.match(c->defaultValue).hasMatch())
            return QString();
        differs << QStringLiteral("NEW.%1 IS DISTINCT FROM %2").arg(name.toLower(), c->defaultValue);
    }
    return differs.join(QStringLiteral(" OR "));
}

// The rights role's guards of a rights table: an operation, or a group of
// columns, that the table does not declare is nobody's. A user's rows that
// go with him are deleted under the right to delete him as well.
void rightsGuards(GuardObjects &guards, const QString &ns, const QString &ownerOid, const CatalogueTable &t,
                  const QString &qualified)
{
    const SessionWrites &w = t.session;
    const QString refusal = SessionPrivileges::RightsRefusal();
    const auto guard = [&](const QString &name, const QString &event, const QList<SessionRight> &rights) {
        guards.want(name, qualified,
                    QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH STATEMENT"
                                   " EXECUTE FUNCTION %4.qov_rights_guard(%5)")
                        .arg(name, event, qualified, ns, GuardArguments(refusal, rights)));
    };
    guard(QStringLiteral("qov_w_rights_insert"), QStringLiteral("INSERT"),
          w.insert ? w.insertRights : QList<SessionRight>());
    guard(QStringLiteral("qov_w_rights_update"), QStringLiteral("UPDATE OF ") + lowerList(w.plainColumns(t)),
          w.update ? w.updateRights : QList<SessionRight>());
    for (int i = 0; i < w.groups.size(); ++i) {
        const SessionWrites::ColumnGroup &g = w.groups.at(i);
        if (g.ownRowColumn.isEmpty())
            guard(QStringLiteral("qov_w_rights_update_%1").arg(i + 1),
                  QStringLiteral("UPDATE OF ") + lowerList(g.columns), g.rights);
    }
    guard(QStringLiteral("qov_w_rights_delete"), QStringLiteral("DELETE"),
          w.remove ? w.deleteRights + w.withUser.deleteRights : QList<SessionRight>());
    const QString notOwner =
        QStringLiteral("NOT pg_catalog.pg_has_role(CURRENT_USER, %1::oid, 'MEMBER')").arg(ownerOid);
    if (!w.withUser.column.isEmpty()) {
        QString arguments =
            QuoteSqlString(refusal) + QStringLiteral(", ") + QuoteSqlString(w.withUser.column.toLower());
        for (const SessionRight &r : w.remove ? w.deleteRights : QList<SessionRight>())
            arguments += QStringLiteral(", '%1', '%2'").arg(r.module).arg(r.item);
        guards.want(QStringLiteral("qov_w_with_user"), qualified,
                    QStringLiteral("CREATE CONSTRAINT TRIGGER qov_w_with_user AFTER DELETE ON %1"
                                   " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (%2)"
                                   " EXECUTE FUNCTION %3.qov_with_user_guard(%4)")
                        .arg(qualified, notOwner, ns, arguments));
    }
    if (t.name.compare(QLatin1String("USERS"), Qt::CaseInsensitive) == 0) {
        guards.want(QStringLiteral("qov_w_first_user"), qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_first_user BEFORE UPDATE OR DELETE ON %1 FOR EACH ROW"
                                   " WHEN (OLD.userid = 1 AND %2) EXECUTE FUNCTION %3.qov_first_user_guard()")
                        .arg(qualified, notOwner, ns));
        guards.want(QStringLiteral("qov_w_user_company"), qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_user_company BEFORE INSERT OR UPDATE OR DELETE ON %1"
                                   " FOR EACH ROW WHEN (%2) EXECUTE FUNCTION %3.qov_user_company_guard()")
                        .arg(qualified, notOwner, ns));
    }
    const char *companyRefusal = nullptr;
    if (t.name.compare(QLatin1String("RIGHTSITM"), Qt::CaseInsensitive) == 0)
        companyRefusal = "对不起，您是用分公司身份登录的，只能设置本公司人员的权限";
    else if (t.name.compare(QLatin1String("USER_STORE"), Qt::CaseInsensitive) == 0)
        companyRefusal = "对不起，您是用分公司身份登录的，只能设置本公司人员可使用的库房";
    if (companyRefusal && !w.withUser.column.isEmpty())
        guards.want(QStringLiteral("qov_w_user_company"), qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_user_company BEFORE INSERT OR UPDATE OR DELETE ON %1"
                                   " FOR EACH ROW WHEN (%2) EXECUTE FUNCTION %3.qov_user_rows_company_guard(%4, %5)")
                        .arg(qualified, notOwner, ns, QuoteSqlString(w.withUser.column.toLower()),
                             QuoteSqlString(QString::fromUtf8(companyRefusal))));
}

// Sessions read every column of the table but `unread`, whichever columns
// the database has: a statement that names one of those, or the whole row,
// is refused.
void withholdColumns(DbConnection &owner, const QString &qualified, const QString &sessions, const QStringList &unread)
{
    const DbResult readable =
        owner.Query(QStringLiteral("SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum)"
                                   " FROM pg_attribute a WHERE a.attrelid = $1::regclass AND a.attnum > 0"
                                   " AND NOT a.attisdropped AND a.attname <> ALL (string_to_array($2, ','))"),
                    {Variant(qualified), Variant(unread.join(u',').toLower())});
    owner.ExecuteSql(QStringLiteral("REVOKE SELECT ON ") + qualified + QStringLiteral(" FROM ") + sessions);
    if (!readable.isNull(0, 0))
        owner.ExecuteSql(QStringLiteral("GRANT SELECT (") + readable.text(0, 0) + QStringLiteral(") ON ") + qualified
                         + QStringLiteral(" TO ") + sessions);
}

// The grants of one declared table, as statements; its guards go to `guards`.
QStringList tableStatements(const CatalogueTable &t, const QString &qualified, const QString &ns,
                            const QString &ownerOid, const QString &ordinary, const QString &rights, bool rightsGuard,
                            GuardObjects &guards)
{
    const SessionWrites &w = t.session;
    const QString both = ordinary + QStringLiteral(", ") + rights;
    const QString what = t.description.isEmpty() ? t.name : t.description;
    QStringList out;
    if (w.rightsRole) {
        // Every column but what only the server writes (a password hash).
        QStringList columns;
        for (const CatalogueColumn &c : t.liveColumns()) {
            if (!w.computed.contains(c.name, Qt::CaseInsensitive))
                columns << c.name;
        }
        out.append(QStringLiteral("GRANT INSERT, DELETE ON ") + qualified + QStringLiteral(" TO ") + rights);
        out.append(QStringLiteral("GRANT UPDATE (") + lowerList(columns) + QStringLiteral(") ON ") + qualified
                   + QStringLiteral(" TO ") + rights);
        if (rightsGuard)
            rightsGuards(guards, ns, ownerOid, t, qualified);
    }
    if (w.insert && !w.rightsRole) {
        out.append(QStringLiteral("GRANT INSERT ON ") + qualified + QStringLiteral(" TO ") + both);
        if (!w.insertRights.isEmpty())
            statementGuard(guards, ns, QStringLiteral("qov_w_insert"), QStringLiteral("INSERT"), qualified,
                           GuardArguments(QStringLiteral("对不起，您没有增加%1的权限").arg(what), w.insertRights));
    }
    if (w.update && !w.rightsRole) {
        const QString columns = lowerList(w.plainColumns(t));
        out.append(QStringLiteral("GRANT UPDATE (") + columns + QStringLiteral(") ON ") + qualified
                   + QStringLiteral(" TO ") + both);
        if (!w.updateRights.isEmpty())
            statementGuard(guards, ns, QStringLiteral("qov_w_update"), QStringLiteral("UPDATE OF ") + columns,
                           qualified,
                           GuardArguments(QStringLiteral("对不起，您没有修改%1的权限").arg(what), w.updateRights));
    }
    for (int i = 0; i < w.groups.size(); ++i) {
        const SessionWrites::ColumnGroup &g = w.groups.at(i);
        const QString columns = lowerList(g.columns);
        const QString part = groupName(g);
        // The rights role's own groups are its grant's and its guards'.
        if (w.rightsRole && g.ownRowColumn.isEmpty())
            continue;
        out.append(QStringLiteral("GRANT UPDATE (") + columns + QStringLiteral(") ON ") + qualified
                   + QStringLiteral(" TO ") + both);
        if (!g.rights.isEmpty())
            statementGuard(guards, ns, QStringLiteral("qov_w_update_%1").arg(i + 1),
                           QStringLiteral("UPDATE OF ") + columns, qualified,
                           GuardArguments(groupRefusal(what, g), g.rights));
        if (!g.ownRowColumn.isEmpty())
            rowGuard(guards, ns, QStringLiteral("qov_w_own_%1").arg(i + 1), QStringLiteral("UPDATE OF ") + columns,
                                qualified, QStringLiteral("qov_own_row_guard"),
                                QuoteSqlString(QStringLiteral("对不起，您只能修改自己的%1").arg(part)) + u','
                                    + QuoteSqlString(g.ownRowColumn.toLower()));
    }
    if (w.remove && !w.rightsRole) {
        out.append(QStringLiteral("GRANT DELETE ON ") + qualified + QStringLiteral(" TO ") + both);
        if (!w.deleteRights.isEmpty())
            statementGuard(guards, ns, QStringLiteral("qov_w_delete"), QStringLiteral("DELETE"), qualified,
                           GuardArguments(QStringLiteral("对不起，您没有删除%1的权限").arg(what), w.deleteRights));
    }
    if (w.insert || w.rightsRole) {
        const QString arguments = newRowArguments(t, what);
        if (!arguments.isEmpty())
            rowGuard(guards, ns, QStringLiteral("qov_w_computed"), QStringLiteral("INSERT"), qualified,
                     QStringLiteral("qov_computed_guard"), arguments, newRowCondition(t));
    }
    if (!w.limits.isEmpty()) {
        QString arguments = QuoteSqlString(QStringLiteral("对不起，%1的内容太长，不能超过{}字节").arg(what));
        for (const SessionWrites::Limit &l : w.limits)
            arguments += u',' + QuoteSqlString(l.column.toLower()) + QStringLiteral(", '%1'").arg(l.maxBytes);
        rowGuard(guards, ns, QStringLiteral("qov_w_limit"), QStringLiteral("INSERT OR UPDATE"), qualified,
                            QStringLiteral("qov_limit_guard"), arguments);
    }
    return out;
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

void SessionPrivileges::CloseNewTable(DbConnection &owner, const QString &table)
{
    const QString me = owner.Query(QStringLiteral("SELECT current_user")).text(0, 0);
    const DbResult roles =
        owner.Query(QStringLiteral("SELECT string_agg(quote_ident(rolname), ', ') FROM pg_roles"
                                   " WHERE rolname IN ($1, $2)"),
                    {Variant(DbLoginRole(me, DbLogin::Ordinary)), Variant(DbLoginRole(me, DbLogin::RightsAdmin))});
    if (roles.isNull(0, 0))
        return;
    const QString from = QStringLiteral(" FROM ") + roles.text(0, 0);
    // The table, and the sequences of its serial columns.
    const DbResult owned =
        owner.Query(QStringLiteral("SELECT $1::regclass::text, false UNION ALL SELECT s.oid::regclass::text, true"
                                   " FROM pg_depend d JOIN pg_class s ON s.oid = d.objid AND s.relkind = 'S'"
                                   " WHERE d.classid = 'pg_class'::regclass AND d.refobjid = $1::regclass"
                                   " AND d.deptype IN ('a', 'i')"),
                    {Variant(table.toLower())});
    for (int i = 0; i < owned.rowCount(); ++i)
        owner.ExecuteSql(QStringLiteral("REVOKE ALL ON ")
                         + (owned.text(i, 1) == QStringLiteral("t") ? QStringLiteral("SEQUENCE ") : QString())
                         + owned.text(i, 0) + from);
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

void SessionPrivileges::Apply(DbConnection &owner, const QString &schema, const QString &rightsSchema)
{
    const CatalogueFiles files = CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder());
    const bool userSchema =
        owner
            .Query(QStringLiteral(
                       "SELECT to_regclass(quote_ident(COALESCE($1, current_schema())) || '.users') IS NOT NULL"),
                   {schema.isEmpty() ? Variant::null() : Variant(schema.toLower())})
            .text(0, 0)
        == QStringLiteral("t");
    Apply(owner, userSchema ? files.tables : files.masterTableList(), schema, rightsSchema);
}

void SessionPrivileges::Apply(DbConnection &owner, const QList<CatalogueTable> &tables, const QString &schema,
                              const QString &rightsSchema)
{
    // Making a trigger waits for its table's writers, and one of them may
    // wait for what this unit holds: the engine then picks one of the two as
    // a deadlock's victim. Nothing of the unit stays, so it is made again.
    for (int attempt = 1;; ++attempt) {
        try {
            applyInOneUnit(owner, tables, schema, rightsSchema);
            return;
        } catch (const DbError &e) {
            if (e.sqlState() != QLatin1String("40P01") || attempt == 3)
                throw;
        }
    }
}

void SessionPrivileges::applyInOneUnit(DbConnection &owner, const QList<CatalogueTable> &tables, const QString &schema,
                                       const QString &rightsSchema)
{
    // One unit: no session sees a table between its revoke and its grants,
    // or without its guards; two checks at once take turns.
    DbTransaction unit(owner);
    owner.ExecuteSql(QStringLiteral("SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('qov_privileges'))"));
    ApplyRoutines(owner, schema);
    const DbResult who = owner.Query(QStringLiteral("SELECT current_user, quote_ident(COALESCE($1, current_schema())),"
                                                    " (SELECT oid::text FROM pg_roles WHERE rolname = current_user)"),
                                     {schema.isEmpty() ? Variant::null() : Variant(schema.toLower())});
    const QString ordinary = DbLoginRole(who.text(0, 0), DbLogin::Ordinary);
    const QString rights = DbLoginRole(who.text(0, 0), DbLogin::RightsAdmin);
    const QString ns = who.text(0, 1);
    const QString ownerOid = who.text(0, 2);
    if (owner
            .Query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname IN ($1, $2)"),
                   {Variant(ordinary), Variant(rights)})
            .rowCount()
        != 2)
        throw Exception(QStringLiteral("数据库服务器上没有登录角色“%1”和“%2”").arg(ordinary, rights));
    const QString both = ordinary + QStringLiteral(", ") + rights;
    // The table in this schema, qualified; empty when there is none.
    const auto table = [&](const QString &name) {
        const QString qualified = ns + u'.' + name.toLower();
        const DbResult r = owner.Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {Variant(qualified)});
        return r.text(0, 0) == QStringLiteral("t") ? qualified : QString();
    };

    // The user schema's table of whom each session's process serves.
    const bool userSchema = !table(QStringLiteral("USERS")).isEmpty() && !table(QStringLiteral("RIGHTSITM")).isEmpty();
    const QString sessions = ns + u'.' + SessionUserTable().toLower();
    if (userSchema)
        owner.ExecuteSql(QStringLiteral("CREATE UNLOGGED TABLE IF NOT EXISTS ") + sessions
                         + QStringLiteral(" (pid integer PRIMARY KEY, userid integer NOT NULL DEFAULT 0)"));

    // Every session reads; what it writes, the catalogue declares below.
    owner.ExecuteSql(QStringLiteral("GRANT USAGE ON SCHEMA ") + ns + QStringLiteral(" TO ") + both);
    owner.ExecuteSql(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA ") + ns + QStringLiteral(" FROM ") + both);
    owner.ExecuteSql(QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA ") + ns + QStringLiteral(" FROM ") + both);
    owner.ExecuteSql(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA ") + ns + QStringLiteral(" TO ") + both);
    // Numbers for identity columns; setting a sequence back stays the owner's.
    owner.ExecuteSql(QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA ") + ns + QStringLiteral(" TO ")
                     + both);
    if (userSchema) {
        owner.ExecuteSql(QStringLiteral("REVOKE ALL ON ") + sessions + QStringLiteral(" FROM ") + both);
        owner.ExecuteSql(QString::fromUtf8(kAppRightFunction).arg(ns, ownerOid));
        owner.ExecuteSql(QString::fromUtf8(kAppCompanyFunction).arg(ns, ownerOid));
        owner.ExecuteSql(QString::fromUtf8(kAppUserFunction).arg(ns));
        owner.ExecuteSql(QString::fromUtf8(kAppAnyRightFunction).arg(ns, ownerOid));
        owner.ExecuteSql(QString::fromUtf8(kRightsGuardFunction).arg(ns, QuoteSqlString(rights)));
        owner.ExecuteSql(QString::fromUtf8(kWithUserGuardFunction).arg(ns));
        // It runs as the owner: only the owner's triggers call it.
        owner.ExecuteSql(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.qov_with_user_guard() FROM PUBLIC").arg(ns));
        owner.ExecuteSql(QString::fromUtf8(kFirstUserGuardFunction).arg(ns));
        owner.ExecuteSql(QString::fromUtf8(kUserCompanyGuardFunction).arg(ns));
        owner.ExecuteSql(QString::fromUtf8(kUserRowsCompanyGuardFunction).arg(ns));
        owner.ExecuteSql(
            QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.qov_user_rows_company_guard() FROM PUBLIC").arg(ns));
    }

    // Where the session record is read: this schema, or for the catalogue
    // schema the user schema of the same database. Without it (the catalogue
    // on the private cluster beside an external database server, which holds
    // the rights) the engine cannot tell who a session serves: the declared
    // writes are granted without their rights, the client's checks decide.
    QString rightsNs = userSchema ? ns : QString();
    if (!userSchema && !rightsSchema.isEmpty()) {
        const DbResult r = owner.Query(
            QStringLiteral("SELECT quote_ident(n.nspname) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                           " WHERE n.nspname = $1 AND p.proname = 'qov_app_any_right'"),
            {Variant(rightsSchema.toLower())});
        if (r.rowCount() > 0)
            rightsNs = r.text(0, 0);
    }
    const QString checks =
        rightsNs.isEmpty() ? QStringLiteral("RETURN NULL;") : QString::fromUtf8(kWriteGuardRights).arg(rightsNs);
    owner.ExecuteSql(QString::fromUtf8(kWriteGuardFunction).arg(ns, ownerOid, checks));
    owner.ExecuteSql(
        QString::fromUtf8(kComputedGuardFunction)
            .arg(ns, ownerOid,
                 rightsNs.isEmpty()
                     ? QStringLiteral("true")
                     : QStringLiteral("%1.qov_app_any_right(pg_catalog.string_to_array(rights, ','))").arg(rightsNs)));
    owner.ExecuteSql(QString::fromUtf8(kLimitGuardFunction).arg(ns, ownerOid));
    owner.ExecuteSql(QString::fromUtf8(kOwnRowGuardFunction)
                         .arg(ns, ownerOid,
                              rightsNs.isEmpty() ? QStringLiteral("false")
                                                 : QStringLiteral("owner_id = %1.qov_app_user()").arg(rightsNs)));

    // Granted stores need the staff window's grants beside the rights.
    const bool storeGrants = userSchema && !table(QStringLiteral("USER_STORE")).isEmpty()
        && !table(QStringLiteral("ALLSTORE")).isEmpty() && !table(QStringLiteral("CORP")).isEmpty();
    const bool partners =
        userSchema && !table(QStringLiteral("KESH")).isEmpty() && !table(QStringLiteral("CUST")).isEmpty();
    std::optional<DocumentGuards> documents;
    if (userSchema)
        documents.emplace(owner, ns, ownerOid, storeGrants, partners);

    // The guards of an earlier map go; the map's own stay or come back.
    GuardObjects guards(owner, ns, GuardObjects::Kind::Trigger, QStringLiteral("qov\\_w\\_%"));
    QStringList userRows;
    for (const CatalogueTable &t : tables) {
        if (!t.session.declared() && t.session.unread.isEmpty())
            continue;
        const QString qualified = table(t.name);
        if (qualified.isEmpty())
            continue;
        if (!t.session.unread.isEmpty())
            withholdColumns(owner, qualified, both, t.session.unread);
        if (!t.session.declared())
            continue;
        for (const QString &statement :
             tableStatements(t, qualified, ns, ownerOid, ordinary, rights, userSchema, guards))
            owner.ExecuteSql(statement);
        if (documents)
            documents->want(guards, t, qualified);
        if (userSchema && !t.session.withUser.column.isEmpty())
            userRows << QStringLiteral("    DELETE FROM %1 WHERE %2 = OLD.userid;")
                            .arg(qualified, t.session.withUser.column.toLower());
    }
    const QString users = table(QStringLiteral("USERS"));
    if (userSchema) {
        QStringList named;
        for (const auto &p : kPersonColumns) {
            const QString documents = table(QLatin1String(p.table));
            if (documents.isEmpty())
                continue;
            named << QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE OLD.userid IN (%2))")
                         .arg(documents, QLatin1String(p.columns));
        }
        owner.ExecuteSql(
            QString::fromUtf8(kUserDeleteGuardFunction)
                .arg(ns, named.isEmpty() ? QStringLiteral("false") : named.join(QStringLiteral("\n       OR "))));
        owner.ExecuteSql(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.qov_user_delete_guard() FROM PUBLIC").arg(ns));
        // After the supervisor's and the company's guards, in name order.
        guards.want(QStringLiteral("qov_w_user_delete"), users,
                    QStringLiteral("CREATE TRIGGER qov_w_user_delete BEFORE DELETE ON %1 FOR EACH ROW"
                                   " WHEN (NOT pg_catalog.pg_has_role(CURRENT_USER, %2::oid, 'MEMBER'))"
                                   " EXECUTE FUNCTION %3.qov_user_delete_guard()")
                        .arg(users, ownerOid, ns));
    }
    if (!userRows.isEmpty() && !users.isEmpty()) {
        owner.ExecuteSql(QString::fromUtf8(kUserRowsFunction).arg(ns, userRows.join(u'\n')));
        owner.ExecuteSql(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.qov_user_rows_delete() FROM PUBLIC").arg(ns));
        guards.want(QStringLiteral("qov_w_user_rows"), users,
                    QStringLiteral("CREATE TRIGGER qov_w_user_rows AFTER DELETE ON %1 FOR EACH ROW"
                                   " WHEN (NOT pg_catalog.pg_has_role(CURRENT_USER, %2::oid, 'MEMBER'))"
                                   " EXECUTE FUNCTION %3.qov_user_rows_delete()")
                        .arg(users, ownerOid, ns));
    }
    guards.apply();
    const DbResult extension =
        owner.Query(QStringLiteral("SELECT quote_ident(n.nspname) FROM pg_extension e"
                                   " JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'citext'"));
    const QString citext = extension.rowCount() > 0 ? extension.text(0, 0) : QString();
    if (documents)
        documents->finish(citext);
    if (userSchema && !table(QStringLiteral("VIP")).isEmpty())
        MemberCardCodes::Apply(owner, ns, ownerOid, citext);
    if (userSchema && !table(QStringLiteral("CORP")).isEmpty()) {
        // The search path of the server's own connection, which posts
        // everything else, with the session's temporary objects last.
        QStringList path{ns};
        for (const QString &more : {citext, QStringLiteral("public")})
            if (!more.isEmpty() && !path.contains(more))
                path << more;
        owner.ExecuteSql(QString::fromUtf8(kPostDocumentFunction)
                             .arg(ns, citext.isEmpty() ? QStringLiteral("text") : citext + QStringLiteral(".citext"),
                                  path.join(QStringLiteral(", ")) + QStringLiteral(", pg_temp")));
    }

    const QString plugins = table(QStringLiteral("WG_MANAGER"));
    if (userSchema && !plugins.isEmpty()) {
        owner.ExecuteSql(QString::fromUtf8(kPluginGuardFunction).arg(ns));
        GuardObjects plugin(owner, ns, GuardObjects::Kind::Trigger, QStringLiteral("qov\\_plugin\\_guard"));
        plugin.want(QStringLiteral("qov_plugin_guard"), plugins,
                    QStringLiteral("CREATE TRIGGER qov_plugin_guard BEFORE INSERT OR UPDATE OR DELETE ON ") + plugins
                        + QStringLiteral(" FOR EACH ROW EXECUTE FUNCTION ") + ns + QStringLiteral(".qov_plugin_guard()"));
        plugin.apply();
    }
    PostedDocumentGuard::Apply(owner, ns);
    CompanyPolicies::Apply(owner, ns);
    unit.commit();
}

} // namespace quendix
