#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quendix {

struct CatalogueColumn {
    QString name;
    QString type; // citext, varchar, integer, numeric(18,4), ...
    int size = 0; // written "(size)" after the type when not 0
    bool required = false; // NOT NULL and a member of the primary key
    QString defaultValue; // empty: no default
    bool dropped = false; // must not exist: the synchronisation drops it
};

struct CatalogueIndex {
    QString name;
    QStringList columns;
};

// One table as the catalogue describes it, and the SQL that makes it. Every
// name and type is checked here before it reaches a statement, because the
// catalogue is data that can be edited.
class CatalogueTable
{
public:
    QString name;
    QString description;
    QList<CatalogueColumn> columns; // in creation order
    QList<CatalogueIndex> indexes;
    // Statements run once after the table is created, one a line.
    QStringList createValue;

    // Throws when a name is not an identifier, a type or default is not
    // allowed, or the table has no column or no key; `database` names the
    // database in the messages.
    void validate(const QString &database) const;

    // The columns that exist (not dropped), and the key columns among them.
    QList<CatalogueColumn> liveColumns() const;
    QStringList keyColumns() const;
    // Case-insensitive; null when missing.
    const CatalogueColumn *column(const QString &columnName) const;

    // CREATE TABLE with the primary key, then CREATE INDEX for each index.
    // `schemaPrefix` is "" or "schema.".
    QStringList createStatements(const QString &schemaPrefix) const;
    // The statements of `createValue` that are not blank.
    QStringList createValueStatements() const;

    // "name type [DEFAULT ...] [NOT NULL]" of a column.
    static QString columnSql(const QString &table, const CatalogueColumn &column);
    // The type as written in SQL ("varchar(20)").
    static QString typeSql(const QString &table, const CatalogueColumn &column);
    // The type as the database describes a column (format_type), to compare.
    static QString canonicalType(const QString &table, const CatalogueColumn &column);
    // The DEFAULT expression, empty when the column has none.
    static QString defaultSql(const QString &table, const CatalogueColumn &column);
    static bool isTextType(const QString &type);

    // Letters, digits and "_", not starting with a digit, no schema part.
    static bool isPlainIdentifier(const QString &name);
    static void checkIdentifier(const QString &name);
};

} // namespace quendix
