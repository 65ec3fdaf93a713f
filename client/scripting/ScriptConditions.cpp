/*
 * Turns what a user typed into a condition panel into SQL text that can be appended to a WHERE
 * clause. Both builders check the field name first, strip fence marks from the value, split it
 * into parts and put the terms behind the opening that head() gives. Input that does not parse
 * yields a condition matching nothing instead of an error. Text literals pass through
 * FenceLiteral, which marks them only while a LiteralFencing lives on the same thread.
 */
#include "client/scripting/ScriptConditions.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace quendix {

namespace {

Q_LOGGING_CATEGORY(lcConditions, "quendix.scripting.conditions")

const QString Nothing = QStringLiteral(" AND 1<>1");

// Leaves one parenthesis open, which the caller has to close. SUBSQL is followed directly by the
// field's condition, so it must end where a condition may follow, for example after WHERE.
QString head(const QString &subSql)
{
    return subSql.isEmpty() ? QStringLiteral("AND (") : QStringLiteral("AND EXISTS (") + subSql;
}

// A condition never fails a query: a field that is no name matches
// nothing, and says so in the log.
bool fieldIsName(const QString &field)
{
    if (IsSqlIdentifier(field))
        return true;
    qCWarning(lcConditions, "condition on \"%s\", which is no field name, matches nothing", qPrintable(field));
    return false;
}

// A counter, not a flag, so that the end of a nested LiteralFencing leaves the outer one on. Each
// thread has its own.
thread_local int fencing = 0;

// No minus sign is accepted, because GET_NUBER_VALUE reads a dash as the mark of a range.
bool isNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+]?\\d+(\\.\\d+)?$"));
    return number.match(text).hasMatch();
}

} // namespace

LiteralFencing::LiteralFencing()
{
    ++fencing;
}

LiteralFencing::~LiteralFencing()
{
    --fencing;
}

QString Unfenced(QString Text)
{
    Text.remove(QChar(LiteralFenceOpen));
    Text.remove(QChar(LiteralFenceClose));
    return Text;
}

QString FenceLiteral(QString Literal)
{
    if (fencing == 0)
        return Literal;
    return QChar(LiteralFenceOpen) + Unfenced(std::move(Literal)) + QChar(LiteralFenceClose);
}

QString GET_NUBER_VALUE(const QString &FFIELDNAME, const QString &FVALUE, bool FISNULL, const QString &SUBSQL)
{
    if (!fieldIsName(FFIELDNAME))
        return Nothing;
    const QString v = Unfenced(FVALUE).trimmed();
    if (v.isEmpty() || v == QStringLiteral("所有") || v == QStringLiteral("-1"))
        return FISNULL ? Nothing : QString();
    // One comma anywhere makes the comma the only separator: "1,2;3" gives the parts "1" and
    // "2;3", and the second is no number, so nothing matches. An empty part, as in "1,,2", has the
    // same effect.
    const QStringList parts = v.split(v.contains(u',') ? u',' : u';');
    QString added;
    for (const QString &raw : parts) {
        const QString part = raw.trimmed();
        const qsizetype dash = part.indexOf(u'-');
        if (dash >= 0) {
            const QString low = part.left(dash).trimmed();
            const QString high = part.mid(dash + 1).trimmed();
            if (!isNumber(low) || !isNumber(high))
                return Nothing;
            // The range needs no parentheses of its own, as AND binds tighter than OR in SQL.
            added += QStringLiteral(" OR ") + FFIELDNAME + QStringLiteral(" >= ") + low + QStringLiteral(" AND ")
                + FFIELDNAME + QStringLiteral(" <= ") + high;
        } else {
            if (!isNumber(part))
                return Nothing;
            added += QStringLiteral(" OR ") + FFIELDNAME + QStringLiteral(" = ") + part;
        }
    }
    // mid(3) cuts the " OR" in front of the first term. The last two parentheses close the group
    // and the one head() opened.
    return u' ' + head(SUBSQL) + QStringLiteral(" (") + added.mid(3) + QStringLiteral("))");
}

QString GET_LIKE_VALUE(const QString &FFIELDNAME, const QString &FVALUE, const QString &SUBSQL)
{
    if (!fieldIsName(FFIELDNAME))
        return Nothing;
    const QString v = Unfenced(FVALUE).trimmed();
    if (v.isEmpty() || v == QStringLiteral("所有"))
        return QString();
    QStringList parts;
    for (const QString &p : v.split(u';'))
        parts.append(p.trimmed());
    // Trailing separators are dropped, so "A;" becomes an "=" test. An empty part in the middle
    // stays and compares with the empty string.
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    if (parts.isEmpty())
        return QString();
    const QString h = head(SUBSQL);
    // A single "%" turns every part into a LIKE term: "A%;B" gives LIKE 'A%' OR LIKE 'B'.
    if (v.contains(u'%')) {
        QString added;
        for (QString part : parts) {
            // The user's "%" are wildcards here; the escape character is not.
            part.replace(u'\\', QStringLiteral("\\\\"));
            added +=
                QStringLiteral(" OR ") + FFIELDNAME + QStringLiteral(" LIKE ") + FenceLiteral(QuoteSqlString(part));
        }
        return u' ' + h + QStringLiteral(" (") + added.mid(3) + QStringLiteral("))");
    }
    if (parts.size() > 1) {
        QStringList quoted;
        for (const QString &part : parts)
            quoted.append(FenceLiteral(QuoteSqlString(part)));
        return u' ' + h + u' ' + FFIELDNAME + QStringLiteral(" IN (") + quoted.join(u',') + QStringLiteral("))");
    }
    const QString &one = parts.first();
    // The brackets are cut off and the rest is used as typed: "[>=5]" gives " AND ( F >=5)".
    if (one.size() >= 2 && one.startsWith(u'[') && one.endsWith(u']')) {
        // One comparison with one literal, so a typed condition cannot add SQL.
        static const QRegularExpression comparison(
            QStringLiteral("^\\s*(<=|>=|<>|=|<|>|NOT\\s+LIKE|LIKE)\\s*('(?:[^']|'')*'|[+-]?\\d+(?:\\.\\d+)?)\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const QString condition = one.mid(1, one.size() - 2);
        if (!comparison.match(condition).hasMatch())
            return Nothing;
        return u' ' + h + u' ' + FFIELDNAME + u' ' + FenceLiteral(condition) + u')';
    }
    return u' ' + h + u' ' + FFIELDNAME + QStringLiteral(" = ") + FenceLiteral(QuoteSqlString(one)) + u')';
}

} // namespace quendix
