#include "server/catalogue/PostedDocumentGuard.h"

#include "server/catalogue/GuardObjects.h"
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

// Not SECURITY DEFINER: they run as whoever writes, and let the table's
// owner through (the posting routines run as it). Every name is qualified
// and the search path fixed, so no temporary table of the writer's can stand
// in for a header.
const char kHeaderGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_posted_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    refused text;
BEGIN
    IF pg_catalog.pg_has_role(current_user,
                              (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID), 'MEMBER') THEN
        RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    END IF;
    IF TG_OP <> 'INSERT' AND COALESCE(OLD.state, 0) <> 0 THEN
        refused := OLD.djbh;
    ELSIF TG_OP <> 'DELETE' AND COALESCE(NEW.state, 0) <> 0 THEN
        refused := NEW.djbh;
    END IF;
    IF refused IS NOT NULL THEN
        RAISE EXCEPTION '对不起，单据“%”已经审核，不能修改', refused USING ERRCODE = 'QP001';
    END IF;
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END
$body$
)SQL";

// One call per statement on a line table: each document the statement
// touched is looked up once, its header locked FOR SHARE, so that a posting
// (which locks the header FOR UPDATE) waits for this save's end, and this
// save for a posting under way. The statements are static and keep their
// plans for the session. %1 the schema, %2 the line table, %3 the header,
// %4 the search path.
const char kLinesGuardFunction[] = R"SQL(
CREATE OR REPLACE FUNCTION %1.qov_posted_lines_%2() RETURNS trigger
LANGUAGE plpgsql SET search_path = %4 AS $body$
DECLARE
    docs refcursor;
    doc record;
    st integer;
BEGIN
    IF pg_catalog.pg_has_role(current_user,
                              (SELECT c.relowner FROM pg_catalog.pg_class c WHERE c.oid = TG_RELID), 'MEMBER') THEN
        RETURN NULL;
    END IF;
    -- Each event's trigger has only its own transition tables.
    IF TG_OP = 'INSERT' THEN
        OPEN docs FOR SELECT DISTINCT n.corpno, n.djlx, n.djbh FROM new_rows n ORDER BY 1, 2, 3;
    ELSIF TG_OP = 'DELETE' THEN
        OPEN docs FOR SELECT DISTINCT o.corpno, o.djlx, o.djbh FROM old_rows o ORDER BY 1, 2, 3;
    ELSE
        OPEN docs FOR SELECT o.corpno, o.djlx, o.djbh FROM old_rows o
                      UNION SELECT n.corpno, n.djlx, n.djbh FROM new_rows n ORDER BY 1, 2, 3;
    END IF;
    LOOP
        FETCH docs INTO doc;
        EXIT WHEN NOT FOUND;
        SELECT h.state INTO st FROM %1.%3 h
         WHERE h.corpno = doc.corpno AND h.djlx = doc.djlx AND h.djbh = doc.djbh FOR SHARE;
        IF COALESCE(st, 0) <> 0 THEN
            RAISE EXCEPTION '对不起，单据“%”已经审核，不能修改', doc.djbh USING ERRCODE = 'QP001';
        END IF;
    END LOOP;
    CLOSE docs;
    RETURN NULL;
END
$body$
)SQL";

} // namespace

void PostedDocumentGuard::Apply(DbConnection &owner, const QString &ns)
{
    // The table in this schema, unqualified and lower case; empty when there
    // is none.
    const auto table = [&](const char *name) {
        const QString lower = QString::fromLatin1(name).toLower();
        const DbResult r =
            owner.Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {Variant(ns + u'.' + lower)});
        return r.text(0, 0) == QStringLiteral("t") ? lower : QString();
    };
    // The table's owner (the posting routines) passes by the guard before a
    // function is called: a posting writes thousands of lines. The guard
    // itself still checks the owner as it stands.
    const auto ownerSkips = [&](const QString &t) {
        const DbResult r = owner.Query(
            QStringLiteral("SELECT c.relowner::text FROM pg_class c WHERE c.oid = $1::regclass"), {Variant(t)});
        return QStringLiteral(" WHEN (NOT pg_catalog.pg_has_role(CURRENT_USER, ") + r.text(0, 0)
            + QStringLiteral("::oid, 'MEMBER'))");
    };
    // The document numbers are citext: without the extension's schema on the
    // path their = is text's, which no key serves, and every look-up reads
    // the whole header table.
    const DbResult extension =
        owner.Query(QStringLiteral("SELECT quote_ident(n.nspname) FROM pg_extension e"
                                   " JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'citext'"));
    const QString searchPath = QStringLiteral("pg_catalog, ")
        + (extension.rowCount() > 0 ? extension.text(0, 0) + QStringLiteral(", ") : QString())
        + QStringLiteral("pg_temp");
    GuardObjects guards(owner, ns, GuardObjects::Kind::Trigger, QStringLiteral("qov\\_posted\\_guard%"));
    bool guardMade = false;
    for (const DocumentTables &d : kDocuments) {
        const QString header = table(d.header);
        if (header.isEmpty())
            continue;
        if (!guardMade)
            owner.ExecuteSql(QString::fromUtf8(kHeaderGuardFunction).arg(ns));
        guardMade = true;
        const QString qualifiedHeader = ns + u'.' + header;
        guards.want(QStringLiteral("qov_posted_guard"), qualifiedHeader,
                    QStringLiteral("CREATE TRIGGER qov_posted_guard BEFORE INSERT OR UPDATE OR DELETE ON ")
                        + qualifiedHeader + QStringLiteral(" FOR EACH ROW") + ownerSkips(qualifiedHeader)
                        + QStringLiteral(" EXECUTE FUNCTION ") + ns + QStringLiteral(".qov_posted_guard()"));
        const QString lines = table(d.lines);
        if (lines.isEmpty())
            continue;
        // The trigger for each line that databases of before had goes, as it
        // is not wanted.
        const QString qualifiedLines = ns + u'.' + lines;
        owner.ExecuteSql(QString::fromUtf8(kLinesGuardFunction).arg(ns, lines, header, searchPath));
        // A trigger with transition tables has one event.
        const struct {
            const char *event;
            const char *referencing;
        } events[] = {
            {"insert", "NEW TABLE AS new_rows"},
            {"update", "OLD TABLE AS old_rows NEW TABLE AS new_rows"},
            {"delete", "OLD TABLE AS old_rows"},
        };
        for (const auto &e : events)
            guards.want(QStringLiteral("qov_posted_guard_") + QString::fromLatin1(e.event), qualifiedLines,
                        QStringLiteral("CREATE TRIGGER qov_posted_guard_%1 AFTER %2 ON %3 REFERENCING %4"
                                       " FOR EACH STATEMENT%5 EXECUTE FUNCTION %6.qov_posted_lines_%7()")
                            .arg(QString::fromLatin1(e.event), QString::fromLatin1(e.event).toUpper(),
                                 qualifiedLines, QString::fromLatin1(e.referencing), ownerSkips(qualifiedLines), ns,
                                 lines));
    }
    guards.apply();
}

} // namespace quendix
