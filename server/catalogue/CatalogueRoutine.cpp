/*
 * Fills in a routine's template, proves that the result creates just that routine, and installs,
 * drops or looks it up in the connection's current schema. install() ties the steps together: fill
 * in, check, drop the old overloads, create, then pin the search path of routines that run as
 * their owner. The check reads only the head of the statement, through a small scanner that skips
 * blanks and comments. Lookups use the lower-cased name, as PostgreSQL stores unquoted names that
 * way.
 */
#include "server/catalogue/CatalogueRoutine.h"

#include "foundation/Exception.h"
#include "server/catalogue/CatalogueTable.h"
#include "server/db/DbConnection.h"

namespace quendix {

QString CatalogueRoutine::formattedText() const
{
    // The name is about to become part of the SQL text, so it is checked before any substitution.
    CatalogueTable::checkIdentifier(name);
    QString out;
    out.reserve(text.size() + name.size());
    // Copies the text and resolves percent pairs in one pass; an inserted name is not scanned
    // again. For a routine F, "%s: 5%%" becomes "F: 5%".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'%') {
            out.append(c);
            continue;
        }
        // A percent sign at the very end gets a null character as its partner, matches neither
        // case and throws.
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (next == u'%')
            out.append(u'%');
        else if (next == u's' || next == u'S')
            out.append(name);
        else
            throw Exception(QStringLiteral("过程[%1]的内容格式不正确：百分号必须写成%%").arg(name));
        // Steps over the pair's second character; otherwise the second sign of "%%" would start a
        // new pair.
        ++i;
    }
    return out;
}

namespace {

// Reads the statement's head word by word, past blanks and comments.
class Head
{
public:
    explicit Head(const QString &text)
        : m_text(text)
    {
    }
    // The next word, upper case; empty at anything else.
    QString word()
    {
        skip();
        const qsizetype start = m_at;
        // A digit or "$" counts only after the first character: "F_1(" gives F_1, while "1F" gives
        // an empty word. A quoted name gives an empty word too.
        while (m_at < m_text.size()
               && (m_text.at(m_at).isLetter() || m_text.at(m_at) == u'_'
                   || (m_at > start && (m_text.at(m_at).isDigit() || m_text.at(m_at) == u'$'))))
            ++m_at;
        return m_text.mid(start, m_at - start).toUpper();
    }
    // Only looks: apart from blanks and comments, nothing is consumed.
    bool next(QChar c)
    {
        skip();
        return m_at < m_text.size() && m_text.at(m_at) == c;
    }

private:
    void skip()
    {
        // Repeats because blanks and comments can follow each other in any order; it stops when
        // neither is found.
        for (;;) {
            while (m_at < m_text.size() && m_text.at(m_at).isSpace())
                ++m_at;
            if (m_text.mid(m_at, 2) == QStringLiteral("--")) {
                while (m_at < m_text.size() && m_text.at(m_at) != u'\n')
                    ++m_at;
            } else if (m_text.mid(m_at, 2) == QStringLiteral("/*")) {
                int depth = 0;
                do {
                    if (m_text.mid(m_at, 2) == QStringLiteral("/*")) {
                        ++depth;
                        m_at += 2;
                    } else if (m_text.mid(m_at, 2) == QStringLiteral("*/")) {
                        --depth;
                        m_at += 2;
                    } else {
                        ++m_at;
                    }
                } while (depth > 0 && m_at < m_text.size());
            } else {
                return;
            }
        }
    }
    // A reference, not a copy: the text must outlive the scanner.
    const QString &m_text;
    qsizetype m_at = 0;
};

} // namespace

void CatalogueRoutine::checkCreatesOnlyItself(const QString &sql) const
{
    // The engine takes one statement only; a CREATE of a routine runs none
    // of its body.
    Head head(sql);
    bool ok = head.word() == QStringLiteral("CREATE");
    QString kind = ok ? head.word() : QString();
    // With OR, the word after REPLACE is the kind; OR followed by anything else leaves it empty
    // and fails the check.
    if (kind == QStringLiteral("OR"))
        kind = head.word() == QStringLiteral("REPLACE") ? head.word() : QString();
    ok = ok && (kind == QStringLiteral("FUNCTION") || kind == QStringLiteral("PROCEDURE"));
    // Requiring "(" right after the name refuses a qualified one: in "public.f(" the first word is
    // PUBLIC and a dot follows.
    ok = ok && head.word() == name.toUpper() && head.next(u'(');
    if (!ok)
        throw Exception(
            QStringLiteral("对不起，过程[%1]的内容只能是一条创建[%1]的CREATE FUNCTION或CREATE PROCEDURE语句")
                .arg(name));
}

void CatalogueRoutine::install(DbConnection &connection) const
{
    const QString sql = formattedText();
    // Comes before the drop, so a refused text leaves the installed routine alone.
    checkCreatesOnlyItself(sql);
    // CREATE OR REPLACE alone would not do: it cannot change a return type, and a changed
    // parameter list would add an overload beside the old one.
    drop(connection, name);
    connection.ExecuteSql(sql);
    // A routine that runs as its owner finds tables and routines only where
    // it was installed: none of a caller's temporary tables or his search
    // path stands in for them.
    const DbResult definers = connection.Query(
        QStringLiteral("SELECT p.oid::regprocedure::text,"
                       " (SELECT string_agg(quote_ident(s), ', ') FROM unnest(current_schemas(false)) s)"
                       " FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace"
                       " AND p.proname = lower($1) AND p.prosecdef"),
        {Variant(name)});
    // Each overload is altered by its own signature. pg_temp is named explicitly because
    // PostgreSQL otherwise searches temporary tables first.
    for (int row = 0; row < definers.rowCount(); ++row)
        connection.ExecuteSql(QStringLiteral("ALTER ROUTINE ") + definers.text(row, 0)
                              + QStringLiteral(" SET search_path = ") + definers.text(row, 1)
                              + QStringLiteral(", pg_temp"));
}

int CatalogueRoutine::drop(DbConnection &connection, const QString &name)
{
    // regprocedure prints each overload's identity, quoted where needed.
    const DbResult existing = connection.Query(
        QStringLiteral("SELECT p.oid::regprocedure::text FROM pg_proc p"
                       " WHERE p.pronamespace = current_schema()::regnamespace AND p.proname = lower($1)"),
        {Variant(name)});
    // Every overload needs its own statement: f() and f(integer) take two and the answer is 2.
    // DROP ROUTINE covers functions and procedures alike.
    for (int row = 0; row < existing.rowCount(); ++row)
        connection.ExecuteSql(QStringLiteral("DROP ROUTINE ") + existing.text(row, 0));
    return existing.rowCount();
}

bool CatalogueRoutine::exists(DbConnection &connection, const QString &name)
{
    // Matches by name only, so any overload counts, whatever its parameters.
    return connection
               .Query(QStringLiteral("SELECT 1 FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace"
                                     " AND p.proname = lower($1)"),
                      {Variant(name)})
               .rowCount()
        > 0;
}

} // namespace quendix
