#include "server/catalogue/PostedDocumentGuard.h"

#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"

namespace quendix {

namespace {

struct DocumentTables {
    const char *header;
    const char *lines;
};
// The documents that are posted, with their lines.
const DocumentTables kDocuments[] = {
    {"BSCARGO", "BSCITEMS"},     {"ORDERS", "ORDERITM"},    {"SFK_ORDER", "SFK_ITEM"}, {"SKFP_ORDER", "SKFP_ITEM"},
    {"XSRB_ORDER", "XSRB_ITEM"}, {"YKD_ORDER", "YKD_ITEM"}, {"FHD_ORDER", "FHD_ITEM"}, {"PDD_ORDER", "PDD_ITEM"},
    {"SQDH_ORDER", "SQDH_ITEM"}, {"LSD_ORDER", "LSD_ITEM"},
};

// Not SECURITY DEFINER: it runs as whoever writes, and lets the table's
// owner through (the posting routines run as it). Every name is qualified
// and the search path fixed, so no temporary table of the writer's can stand
// in for a header.
const char kGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_posted_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    doc record;
    st integer;
    refused text;
BEGIN
    IF pg_catalog.pg_has_role(current_user,
                              (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID), 'MEMBER') THEN
        RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    END IF;
    IF TG_NARGS = 0 THEN
        IF TG_OP <> 'INSERT' AND COALESCE(OLD.state, 0) <> 0 THEN
            refused := OLD.djbh;
        ELSIF TG_OP <> 'DELETE' AND COALESCE(NEW.state, 0) <> 0 THEN
            refused := NEW.djbh;
        END IF;
    ELSE
        FOR i IN 1..2 LOOP
            CONTINUE WHEN (i = 1 AND TG_OP = 'INSERT') OR (i = 2 AND TG_OP = 'DELETE');
            IF i = 1 THEN
                doc := OLD;
            ELSE
                doc := NEW;
            END IF;
            -- The header's lock makes a posting wait for this write, and
            -- this write for a posting under way.
            EXECUTE 'SELECT state FROM ' || TG_ARGV[0]
                    || ' WHERE corpno = $1 AND djlx = $2 AND djbh = $3 FOR SHARE'
                INTO st USING doc.corpno, doc.djlx, doc.djbh;
            IF COALESCE(st, 0) <> 0 THEN
                refused := doc.djbh;
                EXIT;
            END IF;
        END LOOP;
    END IF;
    IF refused IS NOT NULL THEN
        RAISE EXCEPTION '对不起，单据“%”已经审核，不能修改', refused USING ERRCODE = 'QP001';
    END IF;
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$body$
)SQL";

} // namespace

void PostedDocumentGuard::Apply(DbConnection &owner, const QString &ns)
{
    // The table in this schema, qualified; empty when there is none.
    const auto table = [&](const char *name) {
        const QString qualified = ns + u'.' + QString::fromLatin1(name).toLower();
        const DbResult r = owner.Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {Variant(qualified)});
        return r.text(0, 0) == QStringLiteral("t") ? qualified : QString();
    };
    // The table's owner (the posting routines) passes by the guard before a
    // function is called for each row: a posting writes thousands of lines.
    // The guard itself still checks the owner as it stands.
    const auto ownerSkips = [&](const QString &t) {
        const DbResult r = owner.Query(
            QStringLiteral("SELECT c.relowner::text FROM pg_class c WHERE c.oid = $1::regclass"), {Variant(t)});
        return QStringLiteral(" WHEN (NOT pg_catalog.pg_has_role(CURRENT_USER, ") + r.text(0, 0)
            + QStringLiteral("::oid, 'MEMBER'))");
    };
    bool guardMade = false;
    for (const DocumentTables &d : kDocuments) {
        const QString header = table(d.header);
        if (header.isEmpty())
            continue;
        if (!guardMade)
            owner.ExecuteSql(QString::fromUtf8(kGuardFunction).arg(ns));
        guardMade = true;
        const QString guard = ns + QStringLiteral(".qov_posted_guard(");
        owner.ExecuteSql(
            QStringLiteral("CREATE OR REPLACE TRIGGER qov_posted_guard BEFORE INSERT OR UPDATE OR DELETE ON ") + header
            + QStringLiteral(" FOR EACH ROW") + ownerSkips(header) + QStringLiteral(" EXECUTE FUNCTION ") + guard
            + u')');
        const QString lines = table(d.lines);
        if (!lines.isEmpty())
            owner.ExecuteSql(
                QStringLiteral("CREATE OR REPLACE TRIGGER qov_posted_guard BEFORE INSERT OR UPDATE OR DELETE"
                               " ON ")
                + lines + QStringLiteral(" FOR EACH ROW") + ownerSkips(lines) + QStringLiteral(" EXECUTE FUNCTION ")
                + guard + QuoteSqlString(header) + u')');
    }
}

} // namespace quendix
