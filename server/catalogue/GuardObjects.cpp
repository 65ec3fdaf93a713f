/*
 * Brings the triggers or policies found in the database in line with a set gathered in memory.
 * want() only records; apply() reads what the schema holds under the name pattern, drops what has
 * no entry with the same digest, then creates the rest. Call want() for the whole set first, since
 * a match of the pattern not named by then is dropped.
 */
#include "server/catalogue/GuardObjects.h"

#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"
#include "server/db/DbResult.h"

#include <QCryptographicHash>

#include <utility>

namespace quendix {

namespace {

QString digest(const QString &statement)
{
    return QString::fromLatin1(QCryptographicHash::hash(statement.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The table must be spelled as apply()'s query builds it with quote_ident, or the look-up misses
// and an unchanged object is dropped and remade.
QString key(const QString &name, const QString &table)
{
    return name + u'\n' + table;
}

} // namespace

GuardObjects::GuardObjects(DbConnection &owner, QString ns, Kind kind, QString namePattern)
    : m_owner(owner)
    , m_ns(std::move(ns))
    , m_kind(kind)
    , m_pattern(std::move(namePattern))
{
}

void GuardObjects::want(const QString &name, const QString &table, const QString &statement)
{
    // A second call for the same name and table replaces the first statement.
    m_wanted.insert(key(name, table), statement);
}

void GuardObjects::apply()
{
    const bool trigger = m_kind == Kind::Trigger;
    const QString what = trigger ? QStringLiteral("TRIGGER ") : QStringLiteral("POLICY ");
    const DbResult present = m_owner.Query(
        trigger ? QStringLiteral("SELECT t.tgname, quote_ident(n.nspname) || '.' || quote_ident(c.relname),"
                                 " COALESCE(obj_description(t.oid, 'pg_trigger'), ''), quote_ident(t.tgname)"
                                 " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid"
                                 " JOIN pg_namespace n ON n.oid = c.relnamespace"
                                 " WHERE c.relnamespace = $1::regnamespace AND t.tgname LIKE $2 AND NOT t.tgisinternal")
                : QStringLiteral("SELECT p.polname, quote_ident(n.nspname) || '.' || quote_ident(c.relname),"
                                 " COALESCE(obj_description(p.oid, 'pg_policy'), ''), quote_ident(p.polname)"
                                 " FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid"
                                 " JOIN pg_namespace n ON n.oid = c.relnamespace"
                                 " WHERE c.relnamespace = $1::regnamespace AND p.polname LIKE $2"),
        {Variant(m_ns), Variant(m_pattern)});
    QHash<QString, QString> kept;
    for (int i = 0; i < present.rowCount(); ++i) {
        const QString name = present.text(i, 0);
        const QString table = present.text(i, 1);
        const auto wanted = m_wanted.constFind(key(name, table));
        // An object without a comment reads as an empty text, which equals no digest, so it is
        // remade.
        if (wanted != m_wanted.cend() && present.text(i, 2) == digest(*wanted)) {
            kept.insert(wanted.key(), *wanted);
            continue;
        }
        // Dropped before the loop below, as a plain CREATE fails while the old name exists.
        m_owner.ExecuteSql(QStringLiteral("DROP ") + what + present.text(i, 3) + QStringLiteral(" ON ") + table);
    }
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        if (kept.contains(it.key()))
            continue;
        const qsizetype split = it.key().indexOf(u'\n');
        const QString name = it.key().left(split);
        const QString table = it.key().mid(split + 1);
        // The name goes unquoted into the COMMENT, so it must be a plain lower-case identifier.
        m_owner.ExecuteSql(*it);
        m_owner.ExecuteSql(QStringLiteral("COMMENT ON ") + what + name + QStringLiteral(" ON ") + table
                           + QStringLiteral(" IS ") + QuoteSqlString(digest(*it)));
    }
}

} // namespace quendix
