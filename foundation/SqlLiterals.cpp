/*
 * Turns values and texts into SQL literals and LIKE patterns, and decides whether a name may stand
 * unquoted in a statement. Texts pass through CleanSqlText and are quoted by QuoteSqlString;
 * VarToSqlVar sends its strings that way and writes numbers and dates itself. A LIKE pattern is
 * escaped first and quoted last, so the two kinds of escaping stay apart. Names are checked part
 * by part against ASCII letters, digits, underscores and the reserved words. The only shared state
 * is constant data built at first use.
 */
#include "foundation/SqlLiterals.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QSet>
#include <QStringTokenizer>
#include <QStringView>

#include <algorithm>
#include <cmath>

namespace quendix {

namespace {

// Tabs, line ends and NUL count too, but not U+00A0 or the wide blank U+3000, which
// QString::trimmed would cut.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isBlankOrControl(text[b]))
        ++b;
    while (e > b && isBlankOrControl(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

} // namespace

QString CleanSqlText(const QString &input)
{
    const QString trimmed = trimmedBlanks(input);
    // Compared on the trimmed copy, so one of these marks with blanks around it counts as an empty
    // text as well; a mark next to other characters stays. QuoteSqlString turns this result into
    // '' and not into NULL.
    if (trimmed == QString(QChar(0x00B8)) || trimmed == QString(QChar(0x00B6)))
        return QString();
    QString text = input;
    const QString pair = QString(QChar(0x00A1)) + QChar(0x00A1);
    for (;;) {
        bool changed = false;
        if (text.contains(QChar(0))) {
            text.remove(QChar(0));
            changed = true;
        }
        // The pair goes only when its first occurrence is also the end of the text: "ab" plus the
        // pair becomes "ab", while a text with an earlier pair keeps both. NULs are removed before
        // this test, so one behind the pair does not hide it.
        const qsizetype first = text.indexOf(pair);
        if (first >= 0 && first + 2 == text.size()) {
            text.chop(2);
            changed = true;
        }
        if (!changed)
            break;
    }
    // Runs after the pair is gone, so blanks that stood in front of it are cut too. Leading blanks
    // are kept.
    qsizetype e = text.size();
    while (e > 0 && isBlankOrControl(text[e - 1]))
        --e;
    text.truncate(e);
    return text;
}

QString QuoteSqlString(const QString &text)
{
    QString clean = CleanSqlText(text);
    // O'Neil becomes 'O''Neil'. Backslashes pass through unchanged, which LIKE patterns depend on:
    // the escapes set by EscapeLikeText must not be doubled here.
    clean.replace(u'\'', QStringLiteral("''"));
    return u'\'' + clean + u'\'';
}

QString EscapeLikeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    // One pass over the source, so a backslash just added is not escaped again: "5%_a" becomes
    // "5\%\_a".
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

QString LikePatternSql(const QString &pattern)
{
    return QuoteSqlString(pattern) + QStringLiteral(" ESCAPE '\\'");
}

QString QuoteLikePattern(const QString &text, LikeMatch match)
{
    // Cleaned before the wildcards are added: behind a "%" a trailing blank would no longer be at
    // the end, and "ab " would search for "ab %" instead of "ab%". An empty text leaves only
    // wildcards, which match every non-null string.
    const QString clean = CleanSqlText(text);
    switch (match) {
    case LikeMatch::BeginsWith: return LikePatternSql(EscapeLikeText(clean) + u'%');
    case LikeMatch::Contains: return LikePatternSql(u'%' + EscapeLikeText(clean) + u'%');
    case LikeMatch::OwnPercents: break;
    }
    // Cutting at "%" keeps the user's wildcards out of the escaping, and the join puts them back:
    // "a%b_c" becomes "a%b\_c". No "%" is added at either end, so without one the pattern must
    // match the whole value.
    QStringList parts = clean.split(u'%');
    for (QString &part : parts)
        part = EscapeLikeText(part);
    return LikePatternSql(parts.join(u'%'));
}

QString VarToSqlVar(const Variant &input, const QString &databaseType)
{
    Q_UNUSED(databaseType);
    Variant value = input;
    if (value.isArray()) {
        // An array stands for its first element; the others are ignored.
        const VariantArray &a = value.array();
        if (a.elementCount() == 0)
            return QStringLiteral("NULL");
        value = a.element(0);
    }
    if (value.isNullOrEmpty())
        return QStringLiteral("NULL");
    switch (value.type()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varInt64:
        return QString::number(value.rawInt());
    case varSingle:
    case varDouble:
    case varCurrency: {
        const double d = value.toDouble();
        // NaN and the infinities have no plain number literal, so they leave the switch and end in
        // the exception below.
        if (!std::isfinite(d))
            break;
        // Fifteen significant digits hide binary rounding: 0.1 stays 0.1, where seventeen would
        // give 0.10000000000000001. Large values come out with an exponent, 1e20 as 1e+20.
        // Currency takes this path too, so digits past the fifteenth are rounded.
        return QString::number(d, 'g', 15);
    }
    case varDate:
        return u'\'' + DateTimeValue::toSqlText(value.rawDouble()) + u'\'';
    case varOleStr:
    case varString:
    case varUString:
        return QuoteSqlString(value.toString());
    default:
        break;
    }
    throw Exception(QStringLiteral("调用VarToSqlVar函数出错，数据类型不正确【%1】").arg(value.type()));
}

// The list is built once, at the first call. New words must be plain ASCII, since isNamePart folds
// only a to z before it compares.
const QStringList &ReservedSqlWords()
{
    // PostgreSQL's reserved key words and those that may only name a
    // function or a type (pg_get_keywords() categories R and T).
    static const QStringList words = [] {
        QStringList out;
        for (const char *w : {
                 "ALL",
                 "ANALYSE",
                 "ANALYZE",
                 "AND",
                 "ANY",
                 "ARRAY",
                 "AS",
                 "ASC",
                 "ASYMMETRIC",
                 "BOTH",
                 "CASE",
                 "CAST",
                 "CHECK",
                 "COLLATE",
                 "COLUMN",
                 "CONSTRAINT",
                 "CREATE",
                 "CURRENT_CATALOG",
                 "CURRENT_DATE",
                 "CURRENT_ROLE",
                 "CURRENT_TIME",
                 "CURRENT_TIMESTAMP",
                 "CURRENT_USER",
                 "DEFAULT",
                 "DEFERRABLE",
                 "DESC",
                 "DISTINCT",
                 "DO",
                 "ELSE",
                 "END",
                 "EXCEPT",
                 "FALSE",
                 "FETCH",
                 "FOR",
                 "FOREIGN",
                 "FROM",
                 "GRANT",
                 "GROUP",
                 "HAVING",
                 "IN",
                 "INITIALLY",
                 "INTERSECT",
                 "INTO",
                 "LATERAL",
                 "LEADING",
                 "LIMIT",
                 "LOCALTIME",
                 "LOCALTIMESTAMP",
                 "NOT",
                 "NULL",
                 "OFFSET",
                 "ON",
                 "ONLY",
                 "OR",
                 "ORDER",
                 "PLACING",
                 "PRIMARY",
                 "REFERENCES",
                 "RETURNING",
                 "SELECT",
                 "SESSION_USER",
                 "SOME",
                 "SYMMETRIC",
                 "TABLE",
                 "THEN",
                 "TO",
                 "TRAILING",
                 "TRUE",
                 "UNION",
                 "UNIQUE",
                 "USER",
                 "USING",
                 "VARIADIC",
                 "WHEN",
                 "WHERE",
                 "WINDOW",
                 "WITH",
                 "AUTHORIZATION",
                 "BINARY",
                 "COLLATION",
                 "CONCURRENTLY",
                 "CROSS",
                 "CURRENT_SCHEMA",
                 "FREEZE",
                 "FULL",
                 "ILIKE",
                 "INNER",
                 "IS",
                 "ISNULL",
                 "JOIN",
                 "LEFT",
                 "LIKE",
                 "NATURAL",
                 "NOTNULL",
                 "OUTER",
                 "OVERLAPS",
                 "RIGHT",
                 "SIMILAR",
                 "TABLESAMPLE",
                 "VERBOSE",
             })
            out.append(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

namespace {

bool isNamePart(QStringView part)
{
    if (part.isEmpty())
        return false;
    // A name starts with a letter or an underscore: "1" or "TRUE" would be
    // read as a value, and "WHERE 1=$1" matches every row.
    const char16_t first = part.front().unicode();
    if (!((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z') || first == u'_'))
        return false;
    for (QChar c : part) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok)
            return false;
    }
    // Looked up in a set, not the list: names are checked on every request.
    // Both the key words and the name are ASCII by now, so the name is
    // upper-cased into a buffer of its own, without a string on the heap;
    // a name longer than every key word is none.
    struct Reserved {
        QSet<QString> words;
        qsizetype longest = 0;
    };
    static const Reserved reserved = [] {
        Reserved out;
        for (const QString &w : ReservedSqlWords()) {
            out.words.insert(w.toUpper());
            out.longest = std::max(out.longest, w.size());
        }
        return out;
    }();
    // Must be at least the length of the longest reserved word, now CURRENT_TIMESTAMP with 17
    // characters. A reserved word longer than this would be accepted as a name by the test below.
    constexpr qsizetype kRoom = 32;
    if (part.size() > reserved.longest || part.size() > kRoom)
        return true;
    QChar upper[kRoom];
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = part[i].unicode();
        upper[i] = QChar(u >= u'a' && u <= u'z' ? char16_t(u - (u'a' - u'A')) : u);
    }
    // fromRawData copies nothing: the string points into upper and may be used only while that
    // buffer lives, here for the one lookup. "Select" is found as SELECT and refused; "order_id"
    // is not found and passes.
    return !reserved.words.contains(QString::fromRawData(upper, part.size()));
}

} // namespace

bool IsSqlIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    int parts = 0;
    // Empty parts are kept by the tokenizer, so "a..b", ".a" and "a." fail in isNamePart. Three
    // parts are the most: "a.b.c" can pass, a fourth part ends the check.
    for (const QStringView part : QStringView(name).tokenize(u'.')) {
        if (++parts > 3 || !isNamePart(part))
            return false;
    }
    return true;
}

QString SqlNameOf(const QString &name)
{
    // The catalogue's "MASTER..X" (the old server's database..table form)
    // is the table X of schema master.
    static const QString masterPrefix = QStringLiteral("MASTER..");
    // Must be tried before IsSqlIdentifier, which refuses the double dot. The rest has to be a
    // single part: "MASTER..Users" gives "master.Users", while "MASTER..a.b" gives an empty
    // string.
    if (name.startsWith(masterPrefix, Qt::CaseInsensitive)) {
        const QString table = name.mid(masterPrefix.size());
        return isNamePart(table) ? QStringLiteral("master.") + table : QString();
    }
    return IsSqlIdentifier(name) ? name : QString();
}

bool IsSqlIdentifierList(const QString &names)
{
    // Empty entries are kept and refused, so "", "a," and "a,,b" all fail. Trimming serves the
    // check alone; the caller's list keeps its blanks.
    const QStringList parts = names.split(u',');
    for (const QString &p : parts) {
        if (!IsSqlIdentifier(p.trimmed()))
            return false;
    }
    return true;
}

} // namespace quendix
