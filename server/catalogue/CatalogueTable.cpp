/*
 * Turns one catalogue table's description into PostgreSQL statements and throws where a name, type
 * or default does not fit. Names go into the SQL unquoted, so they are checked first, and a type
 * is written out from a fixed list instead of being copied from the catalogue. columnSql() is
 * where name, type, default and NOT NULL come together: validate() runs it for its exceptions
 * alone, createTableStatement() for its text. Either createStatements() gives everything at once,
 * or createTableStatement() without the key is followed by keyStatements(). The methods only read
 * the table's own lists and return text; running the statements is the caller's part.
 */
#include "server/catalogue/CatalogueTable.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QRegularExpression>

namespace quendix {

namespace {

const QChar kTableQuote = u'"';

struct TypeName {
    const char *written; // as the catalogue may write it
    const char *canonical; // as format_type prints it
    // Whether a number in parentheses may follow; parseType() refuses a size on the other types.
    bool takesSize;
};

// The types a catalogue column may have.
constexpr TypeName kTypes[] = {
    {"citext", "citext", false},
    {"text", "text", false},
    {"varchar", "character varying", true},
    {"character varying", "character varying", true},
    {"char", "character", true},
    {"character", "character", true},
    {"smallint", "smallint", false},
    {"int2", "smallint", false},
    {"integer", "integer", false},
    {"int", "integer", false},
    {"int4", "integer", false},
    {"bigint", "bigint", false},
    {"int8", "bigint", false},
    {"numeric", "numeric", true},
    {"decimal", "numeric", true},
    {"boolean", "boolean", false},
    {"bool", "boolean", false},
    {"timestamp", "timestamp without time zone", false},
    {"date", "date", false},
    {"bytea", "bytea", false},
    {"double precision", "double precision", false},
    {"real", "real", false},
};

// A column type split into its entry in kTypes and its size, from which both spellings can be
// built.
struct ParsedType {
    // Points into the static kTypes, so it stays valid; parseType() throws before it would return
    // a null one.
    const TypeName *name = nullptr;
    QString arguments; // "18,4" of numeric(18,4), else the size or empty
};

QString badTypeText(const QString &table, const CatalogueColumn &column)
{
    // The three values are filled in by one call, so a "%1" inside a catalogue name or type is not
    // taken for a placeholder.
    return QStringLiteral("表[%1]中字段[%2]的类型“%3”不正确").arg(table, column.name, column.type);
}

// Reads the size either from the type text or from column.size and throws on whatever the list
// does not cover. typeSql() and canonicalType() both start here, so they accept the same columns.
ParsedType parseType(const QString &table, const CatalogueColumn &column)
{
    // Group 1 is the type name, which may hold spaces ("double precision"); groups 2 and 3 are the
    // optional numbers. "numeric(18, 4)" gives "numeric", "18" and "4".
    static const QRegularExpression pattern(QStringLiteral("^([a-z][a-z0-9 ]*?)\\s*(?:\\(\\s*(\\d{1,4})\\s*(?:,\\s*(\\d{1,4})\\s*)?\\))?$"));
    const QRegularExpressionMatch m = pattern.match(column.type.trimmed().toLower());
    if (!m.hasMatch() || column.size < 0)
        throw Exception(badTypeText(table, column));
    ParsedType out;
    const QString base = m.captured(1);
    for (const TypeName &t : kTypes) {
        if (base == QLatin1String(t.written))
            out.name = &t;
    }
    if (!out.name)
        throw Exception(badTypeText(table, column));
    const bool inlineArgs = m.hasCaptured(2);
    // The size may stand in one place only: "varchar(20)" with a column size of 20 is refused too,
    // although the two agree.
    if (inlineArgs && column.size != 0)
        throw Exception(badTypeText(table, column));
    // A column size of 0 means none was given. "varchar" with size 20 gives "20", "numeric(18, 4)"
    // gives "18,4", and a bare "text" leaves this empty.
    if (inlineArgs)
        out.arguments = m.hasCaptured(3) ? m.captured(2) + u',' + m.captured(3) : m.captured(2);
    else if (column.size != 0)
        out.arguments = QString::number(column.size);
    if (!out.arguments.isEmpty() && !out.name->takesSize)
        throw Exception(badTypeText(table, column));
    // Only numeric has a scale, so "varchar(10,2)" stops here although varchar takes a size.
    if (m.hasCaptured(3) && QLatin1String(out.name->canonical) != QLatin1String("numeric"))
        throw Exception(badTypeText(table, column));
    return out;
}

} // namespace

bool CatalogueTable::isPlainIdentifier(const QString &name)
{
    // PostgreSQL cuts names longer than 63 bytes, after which the name in the database would no
    // longer match the catalogue's. A dot would make it a qualified name.
    return IsSqlIdentifier(name) && !name.contains(u'.') && !name.front().isDigit() && name.size() <= 63;
}

void CatalogueTable::checkIdentifier(const QString &name)
{
    if (!isPlainIdentifier(name))
        throw Exception(QStringLiteral("系统数据库中的名称“%1”不是有效的名称").arg(name));
}

bool CatalogueTable::isTextType(const QString &type)
{
    // Compares beginnings, because the text may carry its size: "varchar(20)" counts as text as
    // well.
    const QString t = type.trimmed().toLower();
    return t == u"citext" || t == u"text" || t.startsWith(u"varchar") || t.startsWith(u"char")
        || t.startsWith(u"character");
}

// Keeps the catalogue's spelling for use in statements: varchar with size 20 becomes
// "varchar(20)", where canonicalType() gives "character varying(20)".
QString CatalogueTable::typeSql(const QString &table, const CatalogueColumn &column)
{
    const ParsedType t = parseType(table, column);
    const QString base = QLatin1String(t.name->written);
    return t.arguments.isEmpty() ? base : base + u'(' + t.arguments + u')';
}

QString CatalogueTable::canonicalType(const QString &table, const CatalogueColumn &column)
{
    const ParsedType t = parseType(table, column);
    const QString base = QLatin1String(t.name->canonical);
    return t.arguments.isEmpty() ? base : base + u'(' + t.arguments + u')';
}

// Answers the expression to follow DEFAULT, or an empty string when the column gets no DEFAULT
// clause.
QString CatalogueTable::defaultSql(const QString &table, const CatalogueColumn &column)
{
    if (column.identity) {
        // The sequence is the default; a second one would be ambiguous.
        if (!column.defaultValue.isEmpty())
            throw Exception(QStringLiteral("表[%1]中的自增字段[%2]不能有默认值").arg(table, column.name));
        // Compared in canonical form, so that "int", "int4" and "int8" pass as well.
        const QString canonical = canonicalType(table, column);
        if (canonical != u"integer" && canonical != u"bigint")
            throw Exception(QStringLiteral("表[%1]中的自增字段[%2]的类型只能是integer或bigint").arg(table, column.name));
        return QString();
    }
    if (column.defaultValue.isEmpty())
        return QString();
    if (isTextType(column.type)) {
        if (column.defaultValue.contains(u'\n') || column.defaultValue.contains(u'\r'))
            throw Exception(QStringLiteral("表[%1]中字段[%2]的默认值不能有换行").arg(table, column.name));
        // Quoted as it stands, without trimming: blanks around a text default are part of the
        // value.
        return QuoteSqlString(column.defaultValue);
    }
    // Anything else is a number or one of a few words, never free SQL.
    static const QRegularExpression number(QStringLiteral("^[-+]?\\d+(\\.\\d+)?$"));
    // " 0 " becomes 0 and "true" becomes TRUE, while ".5" or "1e3" match neither form and throw.
    const QString value = column.defaultValue.trimmed();
    if (number.match(value).hasMatch())
        return value;
    static const QStringList words = {QStringLiteral("LOCALTIMESTAMP"), QStringLiteral("CURRENT_TIMESTAMP"),
                                      QStringLiteral("CURRENT_DATE"), QStringLiteral("TRUE"), QStringLiteral("FALSE")};
    if (words.contains(value.toUpper()))
        return value.toUpper();
    throw Exception(QStringLiteral("表[%1]中字段[%2]的默认值“%3”不正确").arg(table, column.name, column.defaultValue));
}

QString CatalogueTable::columnSql(const QString &table, const CatalogueColumn &column)
{
    checkIdentifier(column.name);
    QString sql = column.name + u' ' + typeSql(table, column);
    const QString def = defaultSql(table, column);
    if (!def.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + def;
    if (column.identity)
        sql += QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY");
    // A required column belongs to the primary key (see keyColumns()), so it is NOT NULL even
    // where notNull is not set.
    if (column.required || column.notNull)
        sql += QStringLiteral(" NOT NULL");
    return sql;
}

// Throws at the first fault found. Run it before building statements: the table name is checked
// only here, and the builders do not look for an empty key.
void CatalogueTable::validate(const QString &database) const
{
    checkIdentifier(name);
    const QList<CatalogueColumn> live = liveColumns();
    if (live.isEmpty())
        throw Exception(QStringLiteral("创建数据库") + kTableQuote + database + kTableQuote + QStringLiteral("中表")
                        + kTableQuote + name + kTableQuote + QStringLiteral("错误，系统数据库中没有设定字段."));
    QStringList seen;
    for (const CatalogueColumn &c : columns) {
        // The text is thrown away; the call is made for its checks. Dropped columns pass through
        // it too, so their names and types must also be valid.
        columnSql(name, c);
        // Unquoted names are folded to lower case by PostgreSQL, so "Name" and "NAME" would be the
        // same column. A dropped column still occupies its name here.
        if (seen.contains(c.name, Qt::CaseInsensitive))
            throw Exception(QStringLiteral("表[%1]中字段[%2]重复").arg(name, c.name));
        seen.append(c.name);
    }
    if (keyColumns().isEmpty())
        throw Exception(QStringLiteral("数据库") + kTableQuote + database + kTableQuote + QStringLiteral("中表")
                        + kTableQuote + name + kTableQuote + QStringLiteral("没有设定主键."));
    for (const CatalogueIndex &index : indexes) {
        checkIdentifier(index.name);
        for (const QString &c : index.columns) {
            // column() also finds dropped columns, hence the second test: an index cannot use a
            // column that is left out of the table.
            const CatalogueColumn *col = column(c);
            if (!col || col->dropped)
                throw Exception(QStringLiteral("表[%1]的索引[%2]中的字段[%3]不存在").arg(name, index.name, c));
        }
    }
}

QList<CatalogueColumn> CatalogueTable::liveColumns() const
{
    QList<CatalogueColumn> out;
    for (const CatalogueColumn &c : columns) {
        if (!c.dropped)
            out.append(c);
    }
    return out;
}

// The key's columns in catalogue order, which is also their order in the PRIMARY KEY clause.
QStringList CatalogueTable::keyColumns() const
{
    QStringList out;
    for (const CatalogueColumn &c : columns) {
        if (c.required && !c.dropped)
            out.append(c.name);
    }
    return out;
}

QStringList CatalogueTable::identityColumns() const
{
    QStringList out;
    for (const CatalogueColumn &c : columns) {
        if (c.identity && !c.dropped)
            out.append(c.name);
    }
    return out;
}

// Ignores case and answers null when there is no such column. The pointer leads into this table's
// own list, so it must not outlive the table or a change to that list.
const CatalogueColumn *CatalogueTable::column(const QString &columnName) const
{
    for (const CatalogueColumn &c : columns) {
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// schemaPrefix is put directly before the name, so it has to bring its own dot. Without the
// primary key, keyStatements() can add it later under the same PK_ name.
QString CatalogueTable::createTableStatement(const QString &schemaPrefix, bool withPrimaryKey) const
{
    QStringList parts;
    for (const CatalogueColumn &c : liveColumns())
        parts.append(columnSql(name, c));
    if (withPrimaryKey)
        parts.append(QStringLiteral("CONSTRAINT PK_") + name + QStringLiteral(" PRIMARY KEY (")
                     + keyColumns().join(u',') + u')');
    return QStringLiteral("CREATE TABLE ") + schemaPrefix + name + u'(' + parts.join(u',') + u')';
}

QStringList CatalogueTable::indexStatements(const QString &schemaPrefix) const
{
    QStringList out;
    for (const CatalogueIndex &index : indexes) {
        // An index without columns is passed over silently; validate() lets it through as well.
        if (index.columns.isEmpty())
            continue;
        checkIdentifier(index.name);
        for (const QString &c : index.columns)
            checkIdentifier(c);
        out.append(QStringLiteral("CREATE INDEX ") + index.name + QStringLiteral(" ON ") + schemaPrefix + name + u'('
                   + index.columns.join(u',') + u')');
    }
    return out;
}

QStringList CatalogueTable::createStatements(const QString &schemaPrefix) const
{
    return QStringList{createTableStatement(schemaPrefix, true)} + indexStatements(schemaPrefix);
}

// The counterpart to createTableStatement() without its key. After createStatements() it would
// fail, since the key and the indexes already exist.
QStringList CatalogueTable::keyStatements(const QString &schemaPrefix) const
{
    return QStringList{QStringLiteral("ALTER TABLE ") + schemaPrefix + name + QStringLiteral(" ADD CONSTRAINT PK_")
                       + name + QStringLiteral(" PRIMARY KEY (") + keyColumns().join(u',') + u')'}
    + indexStatements(schemaPrefix);
}

// The catalogue's own statements, trimmed and in their given order, with blank lines left out;
// their content is not checked here.
QStringList CatalogueTable::createValueStatements() const
{
    QStringList out;
    for (const QString &line : createValue) {
        if (!line.trimmed().isEmpty())
            out.append(line.trimmed());
    }
    return out;
}

} // namespace quendix
