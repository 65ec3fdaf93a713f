/*
 * Finds the schema that holds citext in the system catalogue, marks the type's six comparison
 * functions leakproof there, and answers whether citext equality carries the mark. A database
 * without citext is left unchanged and answers false.
 */
#include "server/db/LeakproofComparisons.h"

#include "server/db/DbConnection.h"

#include <QString>

namespace quendix {

namespace {

const char *const kComparisons[] = {"citext_eq", "citext_ne", "citext_lt", "citext_le", "citext_gt", "citext_ge"};

} // namespace

void MarkCitextComparisonsLeakproof(DbConnection &superuser)
{
    // quote_ident has already quoted the name, so it can stand in the ALTER text as it is. Without
    // citext there is no row and the loop does nothing.
    const DbResult found = superuser.Query(
        QStringLiteral("SELECT quote_ident(n.nspname) FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace"
                       " WHERE t.typname = 'citext'"));
    for (int i = 0; i < found.rowCount(); ++i) {
        const QString ns = found.text(i, 0);
        for (const char *name : kComparisons)
            superuser.ExecuteSql(QStringLiteral("ALTER FUNCTION %1.%2(%1.citext, %1.citext) LEAKPROOF")
                                     .arg(ns, QString::fromLatin1(name)));
    }
}

bool CitextComparisonsLeakproof(DbConnection &connection)
{
    const DbResult r = connection.Query(
        QStringLiteral("SELECT bool_and(p.proleakproof) FROM pg_operator o JOIN pg_proc p ON p.oid = o.oprcode"
                       " WHERE o.oprname = '=' AND o.oprleft = to_regtype('citext') AND o.oprright = o.oprleft"));
    // bool_and over no operator still gives one row, holding NULL, so the row count alone would
    // not show that citext is absent.
    return r.rowCount() == 1 && r.text(0, 0) == QStringLiteral("t");
}

} // namespace quendix
