#include "server/catalogue/DocumentGuards.h"

#include "server/catalogue/CatalogueTable.h"
#include "server/catalogue/GuardObjects.h"

#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"

namespace quendix {

namespace {

// The guard of a table holding several windows' documents, after a
// statement: each document type (DJLX) among the rows it wrote, before and
// after, needs one of the rights its arguments list in pairs after the
// refusal whose module is that type. One look-up a type, not a row.
const char kTypeGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_type_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    types integer[];
    pairs text[];
    t integer;
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NULL;
    END IF;
    -- Each event's trigger has only its own transition tables.
    IF TG_OP = 'INSERT' THEN
        SELECT pg_catalog.array_agg(DISTINCT n.djlx) INTO types FROM new_rows n;
    ELSIF TG_OP = 'DELETE' THEN
        SELECT pg_catalog.array_agg(DISTINCT o.djlx) INTO types FROM old_rows o;
    ELSE
        SELECT pg_catalog.array_agg(DISTINCT x.djlx) INTO types
          FROM (SELECT o.djlx FROM old_rows o UNION ALL SELECT n.djlx FROM new_rows n) x;
    END IF;
    FOREACH t IN ARRAY COALESCE(types, '{}') LOOP
        pairs := '{}';
        FOR k IN 1 .. TG_NARGS - 2 BY 2 LOOP
            IF TG_ARGV[k] = t::text THEN
                pairs := pairs || TG_ARGV[k] || TG_ARGV[k + 1];
            END IF;
        END LOOP;
        IF NOT %1.qov_app_any_right(pairs) THEN
            RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
        END IF;
    END LOOP;
    RETURN NULL;
END
$body$
)SQL";

// Why user `fuserid` may not use store `fstoreno` of company `fcorpno`;
// NULL when he may: a store granted to him in the staff window (USER_STORE,
// of that company), the right to use every store (as the client reads
// rights: RIGHTNO's user when there is one), or user 1. No store or no
// such company, no stock to move: the posting refuses it in its own words.
// In PL/pgSQL, whose plans a session keeps: the till posts every sale.
// The store guard runs as the session and asks for its own user; the
// server's own connections post for the user who asked them to.
const char kStoreRefusalFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_store_refusal(fuserid integer, fcorpno integer, fstoreno integer) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    holder integer;
    store_name text;
    app_user integer;
BEGIN
    -- Whether another user may use every store, and which stores he was
    -- granted, are for the staff window to show, not for any session to ask.
    IF NOT pg_catalog.pg_has_role(session_user, %2::oid, 'MEMBER') THEN
        app_user := %1.qov_app_user();
        IF fuserid IS DISTINCT FROM app_user AND app_user <> 1 THEN
            RAISE EXCEPTION '对不起，您没有查看其他人员可使用库房的权限' USING ERRCODE = 'QP002';
        END IF;
    END IF;
    IF fstoreno IS NULL OR fuserid = 1 OR NOT EXISTS (SELECT 1 FROM %1.corp c WHERE c.corpno = fcorpno)
       OR EXISTS (SELECT 1 FROM %1.user_store g
                  WHERE g.user_id = fuserid AND g.corpno = fcorpno AND g.storeno = fstoreno) THEN
        RETURN NULL;
    END IF;
    SELECT COALESCE((SELECT o.userid FROM %1.users o WHERE o.userid = u.rightno AND u.rightno <> 0), u.userid)
      INTO holder FROM %1.users u WHERE u.userid = fuserid;
    IF EXISTS (SELECT 1 FROM %1.rightsitm r WHERE r.userid = holder AND r.id = -1 AND r.item_id = 6) THEN
        RETURN NULL;
    END IF;
    -- Another company's store is named by its number: its name is that
    -- company's to read.
    SELECT a.description INTO store_name FROM %1.allstore a WHERE a.corpno = fcorpno AND a.storeno = fstoreno
       AND (%1.qov_app_company(fcorpno) OR %1.qov_app_right(-1, 4));
    RETURN '对不起，您没有库房“' || COALESCE(store_name, fstoreno::text) || '”的使用权限';
END
$body$
)SQL";

// A session's row names only stores its user may use (arguments: store
// column and company column in pairs). A row that keeps its store and
// company moves nothing new, so a change of its other columns passes. A
// store of another company than the row's is the company policies' to
// refuse in their words: a transfer sends from one only for whoever may use
// every store, whom this guard lets pass as well.
const char kStoreGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_store_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    fields jsonb;
    before jsonb;
    refusal text;
    i integer := 0;
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NEW;
    END IF;
    fields := pg_catalog.to_jsonb(NEW);
    IF TG_OP = 'UPDATE' THEN
        before := pg_catalog.to_jsonb(OLD);
    END IF;
    WHILE i + 1 < TG_NARGS LOOP
        IF (before IS NULL OR (fields ->> TG_ARGV[i], fields ->> TG_ARGV[i + 1])
                              IS DISTINCT FROM (before ->> TG_ARGV[i], before ->> TG_ARGV[i + 1]))
           AND fields ->> TG_ARGV[i + 1] IS NOT DISTINCT FROM fields ->> 'corpno' THEN
            refusal := %1.qov_store_refusal(%1.qov_app_user(), (fields ->> TG_ARGV[i + 1])::integer,
                                            (fields ->> TG_ARGV[i])::integer);
            IF refusal IS NOT NULL THEN
                RAISE EXCEPTION '%', refusal USING ERRCODE = 'QP002';
            END IF;
        END IF;
        i := i + 2;
    END LOOP;
    RETURN NEW;
END
$body$
)SQL";

// What the posting routines' common start asks of the posting user: the
// granted stores of the document's header, read under the posting's lock
// (the owner posts, so no row guard sees it). One static statement a table,
// whose plan the session keeps: the till posts every sale. %1 the schema,
// %2 the document number's type, %3 the search path, %4 the branches.
const char kPostingStoresFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_posting_stores(ftable text, fcorpno integer, fdjlx integer, fdjbh %2,
                                                 fuserid integer) RETURNS void
LANGUAGE plpgsql SET search_path = %3 AS $body$
DECLARE
    refusal text;
BEGIN
    IF fuserid = 1 THEN
        RETURN;
    END IF;
    %4
    IF refusal IS NOT NULL THEN
        RAISE EXCEPTION '%', refusal USING ERRCODE = 'QP002';
    END IF;
END
$body$
)SQL";

// A row the trigger's condition picks needs one of the rights its
// arguments list in pairs after the refusal.
const char kRowRightGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_row_right_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') OR %3.qov_app_any_right(TG_ARGV[1:TG_NARGS - 1]) THEN
        RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    END IF;
    RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
END
$body$
)SQL";

// A session changes the columns the trigger names only while no row of
// another table names the row (arguments: the refusal, the row's key
// column, the naming table and column). As the owner, whatever the naming
// rows' company: other companies' bills name the group's cards too. The
// trigger's condition lets the owner's own writes by.
const char kUsedByGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_used_by_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    named boolean;
BEGIN
    EXECUTE 'SELECT EXISTS (SELECT 1 FROM %1.' || pg_catalog.quote_ident(TG_ARGV[2]) || ' WHERE pg_catalog.lower('
        || pg_catalog.quote_ident(TG_ARGV[3]) || '::text) = pg_catalog.lower($1))'
        INTO named USING pg_catalog.to_jsonb(OLD) ->> TG_ARGV[1];
    IF named THEN
        RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'QP002';
    END IF;
    RETURN NEW;
END
$body$
)SQL";

// Why a document of company `fcorpno` may not be saved for the supplier
// (`fsupplier`) or customer `fcustno`: none of that company, or stopped;
// for a delivery (`fcredit`) also a receivable (opening, posted, less
// advances) that with its `famount` passes the customer's credit limit (0:
// none). NULL when it may. The windows' words.
const char kPartnerRefusalFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_partner_refusal(fsupplier boolean, fcorpno integer, fcustno integer,
                                                  fcredit boolean, famount numeric) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    stopped integer;
    credit numeric;
    balance numeric;
BEGIN
    -- Any session may call this: another company's partners, and their
    -- figures, are not its to look at.
    IF NOT (%1.qov_app_company(fcorpno) OR %1.qov_app_right(-1, 4)) THEN
        RETURN '请输入正确的往来单位信息！';
    END IF;
    IF fsupplier THEN
        SELECT k.state INTO stopped FROM %1.kesh k WHERE k.corpno = fcorpno AND k.custno = fcustno;
    ELSE
        SELECT c.state, c.creditlmt, COALESCE(c.qcyskye, 0) + COALESCE(c.ysye, 0) - COALESCE(c.yusye, 0)
          INTO stopped, credit, balance FROM %1.cust c WHERE c.corpno = fcorpno AND c.custno = fcustno;
    END IF;
    IF NOT FOUND THEN
        RETURN '请输入正确的往来单位信息！';
    ELSIF stopped = 1 THEN
        RETURN '对不起，这个单位已经被停用！';
    ELSIF fcredit AND COALESCE(credit, 0) <> 0 AND balance + famount > credit THEN
        RETURN '这个客户的欠款数太多，信用额度已经不够。信用度：' || pg_catalog.trim_scale(credit)::text
            || ' 应收余额：' || pg_catalog.trim_scale(balance)::text || ' 单据金额：'
            || pg_catalog.trim_scale(famount)::text;
    END IF;
    RETURN NULL;
END
$body$
)SQL";

// A session saves documents only for partners they may be saved for, each
// row the statement wrote (arguments: the partner column, the supplier
// documents' types and the credit-limited types, comma-separated, the
// amount column, and the types the guard is for). Every save is tested, as
// the windows test it, whatever it changes. After the statement and after
// the other guards: their refusals come first.
const char kPartnerGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_partner_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    fields jsonb;
    kind text;
    refusal text;
BEGIN
    IF pg_catalog.pg_has_role(current_user, %2::oid, 'MEMBER') THEN
        RETURN NULL;
    END IF;
    FOR fields IN SELECT pg_catalog.to_jsonb(n) FROM new_rows n LOOP
        kind := fields ->> 'djlx';
        CONTINUE WHEN kind IS NULL OR NOT kind = ANY (pg_catalog.string_to_array(TG_ARGV[4], ','));
        refusal := %1.qov_partner_refusal(kind = ANY (pg_catalog.string_to_array(TG_ARGV[1], ',')),
                                          (fields ->> 'corpno')::integer, (fields ->> TG_ARGV[0])::integer,
                                          kind = ANY (pg_catalog.string_to_array(TG_ARGV[2], ',')),
                                          COALESCE((fields ->> TG_ARGV[3])::numeric, 0));
        IF refusal IS NOT NULL THEN
            RAISE EXCEPTION '%', refusal USING ERRCODE = 'QP002';
        END IF;
    END LOOP;
    RETURN NULL;
END
$body$
)SQL";

// The type guards of a table holding several windows' documents, one a
// write it declares (a trigger with transition tables has one event).
void typeGuards(GuardObjects &guards, const QString &ns, const CatalogueTable &t, const QString &qualified,
                const QString &ownerOid)
{
    const SessionWrites &w = t.session;
    const QString what = t.description.isEmpty() ? t.name : t.description;
    const struct {
        bool declared;
        const char *event;
        const char *referencing;
        const char *refusal;
        const QList<SessionRight> &rights;
    } writes[] = {
        {w.insert, "insert", "NEW TABLE AS new_rows", "对不起，您没有增加%1的权限", w.insertRights},
        {w.update, "update", "OLD TABLE AS old_rows NEW TABLE AS new_rows", "对不起，您没有修改%1的权限",
         w.updateRights},
        {w.remove, "delete", "OLD TABLE AS old_rows", "对不起，您没有删除%1的权限", w.deleteRights},
    };
    for (const auto &e : writes) {
        if (!e.declared || e.rights.isEmpty())
            continue;
        const QString event = QString::fromLatin1(e.event);
        guards.want(QStringLiteral("qov_w_type_") + event, qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_type_%1 AFTER %2 ON %3 REFERENCING %4 FOR EACH STATEMENT"
                                   " WHEN (NOT pg_catalog.pg_has_role(CURRENT_USER, %5::oid, 'MEMBER'))"
                                   " EXECUTE FUNCTION %6.qov_type_guard(%7)")
                        .arg(event, event.toUpper(), qualified, QString::fromLatin1(e.referencing), ownerOid, ns,
                             GuardArguments(QString::fromUtf8(e.refusal).arg(what), e.rights)));
    }
}

QString typeList(const SessionWrites &w)
{
    QStringList out;
    for (int type : w.grantedStoreTypes)
        out << QString::number(type);
    return out.join(QStringLiteral(", "));
}

// The row guard of a table's granted stores, on inserts and on changes of
// a store or its company.
void storeGuard(GuardObjects &guards, const QString &ns, const CatalogueTable &t, const QString &qualified)
{
    QStringList columns;
    QStringList arguments;
    for (const SessionWrites::GrantedStore &g : t.session.grantedStores) {
        for (const QString &c : {g.store.toLower(), g.company.toLower()})
            if (!columns.contains(c))
                columns << c;
        arguments << QuoteSqlString(g.store.toLower()) << QuoteSqlString(g.company.toLower());
    }
    const QString types = typeList(t.session);
    guards.want(QStringLiteral("qov_w_store"), qualified,
                QStringLiteral("CREATE TRIGGER qov_w_store BEFORE INSERT OR UPDATE OF %1 ON %2 FOR EACH ROW%3"
                               " EXECUTE FUNCTION %4.qov_store_guard(%5)")
                    .arg(columns.join(QStringLiteral(", ")), qualified,
                         types.isEmpty() ? QString() : QStringLiteral(" WHEN (NEW.djlx IN (%1))").arg(types), ns,
                         arguments.join(QStringLiteral(", "))));
}

// Of the rights an operation lists, those of one kind of row.
QList<SessionRight> kindRights(const QList<SessionRight> &operation, const QList<SessionRight> &kind)
{
    if (operation.isEmpty())
        return kind;
    QList<SessionRight> out;
    for (const SessionRight &r : operation) {
        for (const SessionRight &k : kind) {
            if (k.module == r.module && k.item == r.item)
                out.append(r);
        }
    }
    return out;
}

// The row guards of one kind of row, one a declared operation: the row as
// it was and as it is written.
void kindGuards(GuardObjects &guards, const QString &ns, const CatalogueTable &t, const QString &qualified, int index,
                const SessionWrites::RowRight &r)
{
    const SessionWrites &w = t.session;
    const QString what = t.description.isEmpty() ? t.name : t.description;
    const QString value = QString::number(r.equals, 'g', 17);
    const QString column = r.column.toLower();
    const struct {
        bool declared;
        const char *event;
        QString when;
        const char *refusal;
        const QList<SessionRight> &rights;
    } writes[] = {
        {w.insert, "insert", QStringLiteral("NEW.%1 = %2").arg(column, value), "对不起，您没有增加%1的权限",
         w.insertRights},
        {w.update, "update", QStringLiteral("OLD.%1 = %2 OR NEW.%1 = %2").arg(column, value),
         "对不起，您没有修改%1的权限", w.updateRights},
        {w.remove, "delete", QStringLiteral("OLD.%1 = %2").arg(column, value), "对不起，您没有删除%1的权限",
         w.deleteRights},
    };
    for (const auto &e : writes) {
        if (!e.declared)
            continue;
        const QString event = QString::fromLatin1(e.event);
        QList<SessionRight> rights = kindRights(e.rights, r.rights);
        // None of the operation's rights is the kind's: nobody writes it.
        const QString arguments = rights.isEmpty()
            ? GuardArguments(QString::fromUtf8(e.refusal).arg(what), {}) + QStringLiteral(", '0', '-2'")
            : GuardArguments(QString::fromUtf8(e.refusal).arg(what), rights);
        guards.want(QStringLiteral("qov_w_row_%1_%2").arg(index).arg(event), qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_row_%1_%2 BEFORE %3 ON %4 FOR EACH ROW WHEN (%5)"
                                   " EXECUTE FUNCTION %6.qov_row_right_guard(%7)")
                        .arg(QString::number(index), event, event.toUpper(), qualified, e.when, ns, arguments));
    }
}

// The row guards of the rows a column's value puts under a right of its own.
void rowRightGuards(GuardObjects &guards, const QString &ns, const CatalogueTable &t, const QString &qualified)
{
    for (int i = 0; i < t.session.rowRights.size(); ++i) {
        const SessionWrites::RowRight &r = t.session.rowRights.at(i);
        if (r.byKind) {
            kindGuards(guards, ns, t, qualified, i + 1, r);
            continue;
        }
        const QString column = r.column.toLower();
        guards.want(
            QStringLiteral("qov_w_row_%1").arg(i + 1), qualified,
            QStringLiteral("CREATE TRIGGER qov_w_row_%1 BEFORE INSERT OR UPDATE OF %2 ON %3 FOR EACH ROW"
                           " WHEN (NEW.%2 < %4) EXECUTE FUNCTION %5.qov_row_right_guard(%6)")
                .arg(i + 1)
                .arg(column, qualified, QString::number(r.below, 'g', 17), ns, GuardArguments(r.refusal, r.rights)));
    }
}

// The guards of the columns kept while other tables' rows name the row,
// when the naming table is there.
void usedByGuards(GuardObjects &guards, DbConnection &owner, const QString &ns, const CatalogueTable &t,
                  const QString &qualified, const QString &ownerOid)
{
    for (int i = 0; i < t.session.usedBy.size(); ++i) {
        const SessionWrites::UsedBy &u = t.session.usedBy.at(i);
        const QString table = u.table.toLower();
        if (owner.Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {Variant(ns + u'.' + table)}).text(0, 0)
            != QStringLiteral("t"))
            continue;
        QStringList columns;
        QStringList changed;
        for (const QString &c : u.columns) {
            columns << c.toLower();
            changed << QStringLiteral("NEW.%1 IS DISTINCT FROM OLD.%1").arg(c.toLower());
        }
        const QString arguments = QStringList{QuoteSqlString(u.refusal), QuoteSqlString(u.key.toLower()),
                                              QuoteSqlString(table), QuoteSqlString(u.column.toLower())}
                                      .join(QStringLiteral(", "));
        guards.want(QStringLiteral("qov_w_used_%1").arg(i + 1), qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_used_%1 BEFORE UPDATE OF %2 ON %3 FOR EACH ROW WHEN ((%4)"
                                   " AND NOT pg_catalog.pg_has_role(CURRENT_USER, %5::oid, 'MEMBER'))"
                                   " EXECUTE FUNCTION %6.qov_used_by_guard(%7)")
                        .arg(QString::number(i + 1), columns.join(QStringLiteral(", ")), qualified,
                             changed.join(QStringLiteral(" OR ")), ownerOid, ns, arguments));
    }
}

// The guards of the documents saved for a partner, one an event (a trigger
// with transition tables has one), named to come after the type guards.
void partnerGuards(GuardObjects &guards, const QString &ns, const CatalogueTable &t, const QString &qualified,
                   const QString &ownerOid)
{
    const SessionWrites::Partner &p = t.session.partner;
    const auto list = [](const QList<int> &types) {
        QStringList out;
        for (int type : types)
            out << QString::number(type);
        return QuoteSqlString(out.join(u','));
    };
    const QString arguments = QStringList{QuoteSqlString(p.column.toLower()), list(p.suppliers), list(p.creditTypes),
                                          QuoteSqlString(p.amount.toLower()), list(p.suppliers + p.customers)}
                                  .join(QStringLiteral(", "));
    for (const char *event : {"insert", "update"}) {
        const QString e = QString::fromLatin1(event);
        guards.want(QStringLiteral("qov_w_values_") + e, qualified,
                    QStringLiteral("CREATE TRIGGER qov_w_values_%1 AFTER %2 ON %3 REFERENCING NEW TABLE AS new_rows"
                                   " FOR EACH STATEMENT WHEN (NOT pg_catalog.pg_has_role(CURRENT_USER, %4::oid,"
                                   " 'MEMBER')) EXECUTE FUNCTION %5.qov_partner_guard(%6)")
                        .arg(e, e.toUpper(), qualified, ownerOid, ns, arguments));
    }
}

// The table's branch of qov_posting_stores: the first refusal among its
// granted stores.
QString postingBranch(const QString &ns, const CatalogueTable &t, const QString &qualified)
{
    QStringList refusals;
    for (const SessionWrites::GrantedStore &g : t.session.grantedStores)
        refusals << QStringLiteral("%1.qov_store_refusal(fuserid, h.%2, h.%3)")
                        .arg(ns, g.company.toLower(), g.store.toLower());
    const QString types = typeList(t.session);
    return QStringLiteral("    WHEN %1 THEN\n        SELECT COALESCE(%2) INTO refusal FROM %3 h\n"
                          "         WHERE h.corpno = fcorpno AND h.djlx = fdjlx AND h.djbh = fdjbh%4;\n")
        .arg(QuoteSqlString(t.name.toLower()), refusals.join(QStringLiteral(", ")), qualified,
             types.isEmpty() ? QString() : QStringLiteral(" AND h.djlx IN (%1)").arg(types));
}

} // namespace

QString GuardArguments(const QString &refusal, const QList<SessionRight> &rights)
{
    QString out = QuoteSqlString(refusal);
    for (const SessionRight &r : rights)
        out += QStringLiteral(", '%1', '%2'").arg(r.module).arg(r.item);
    return out;
}

DocumentGuards::DocumentGuards(DbConnection &owner, const QString &ns, const QString &ownerOid, bool storeGrants,
                               bool partners)
    : m_owner(owner)
    , m_ns(ns)
    , m_ownerOid(ownerOid)
    , m_storeGrants(storeGrants)
    , m_partners(partners)
{
    owner.ExecuteSql(QString::fromUtf8(kTypeGuardFunction).arg(ns, ownerOid));
    owner.ExecuteSql(QString::fromUtf8(kRowRightGuardFunction).arg(ns, ownerOid, ns));
    owner.ExecuteSql(QString::fromUtf8(kUsedByGuardFunction).arg(ns));
    // It runs as the owner: only the owner's triggers call it.
    owner.ExecuteSql(QStringLiteral("REVOKE EXECUTE ON FUNCTION %1.qov_used_by_guard() FROM PUBLIC").arg(ns));
    if (storeGrants) {
        owner.ExecuteSql(QString::fromUtf8(kStoreRefusalFunction).arg(ns, ownerOid));
        owner.ExecuteSql(QString::fromUtf8(kStoreGuardFunction).arg(ns, ownerOid));
    }
    // The owner's postings pass by the partners' guard.
    if (partners) {
        owner.ExecuteSql(QString::fromUtf8(kPartnerRefusalFunction).arg(ns));
        owner.ExecuteSql(QString::fromUtf8(kPartnerGuardFunction).arg(ns, ownerOid));
    }
}

void DocumentGuards::want(GuardObjects &guards, const CatalogueTable &t, const QString &qualified)
{
    if (t.session.rightsByType)
        typeGuards(guards, m_ns, t, qualified, m_ownerOid);
    rowRightGuards(guards, m_ns, t, qualified);
    usedByGuards(guards, m_owner, m_ns, t, qualified, m_ownerOid);
    if (m_partners && !t.session.partner.column.isEmpty())
        partnerGuards(guards, m_ns, t, qualified, m_ownerOid);
    if (m_storeGrants && !t.session.grantedStores.isEmpty()) {
        storeGuard(guards, m_ns, t, qualified);
        m_postingBranches << postingBranch(m_ns, t, qualified);
    }
}

void DocumentGuards::finish(const QString &citext)
{
    if (!m_storeGrants)
        return;
    const QString branches = m_postingBranches.isEmpty() ? QString()
                                                         : QStringLiteral("CASE ftable\n")
            + m_postingBranches.join(QString()) + QStringLiteral("    ELSE NULL;\n    END CASE;");
    m_owner.ExecuteSql(QString::fromUtf8(kPostingStoresFunction)
                           .arg(m_ns, citext.isEmpty() ? QStringLiteral("text") : citext + QStringLiteral(".citext"),
                                QStringLiteral("pg_catalog, ")
                                    + (citext.isEmpty() ? QString() : citext + QStringLiteral(", "))
                                    + QStringLiteral("pg_temp"),
                                branches));
}

} // namespace quendix
