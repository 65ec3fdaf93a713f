#pragma once

#include "foundation/Variant.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace quendix {

class CatalogueTable;
class DbConnection;

// Rows the catalogue ships that every database must hold, also one made by
// an older catalogue: a group is written when the key of its first row is
// missing, and left alone when that row exists, whatever a user has changed
// in it or in the rest of the group since. A stored query is one group: its
// header row, then its columns and conditions.
// A row that names the earlier versions of some of its columns overwrites
// just those columns, each where the stored value is still one of its
// earlier versions: a column a user edited, and every other column (a
// query's name), keeps what is stored.
struct ShippedRow {
    QString table;
    QJsonObject values; // column name -> value
    // column name -> SHA-256 (lower-case hex) of values shipped before: the
    // bytes of a bytea column, the UTF-8 text of any other
    QMap<QString, QStringList> replaces;
};

struct ShippedRowGroup {
    QList<ShippedRow> rows;
};

// A value of a catalogue file as the database takes it.
Variant VariantOfJson(const QJsonValue &value);

// A shipped row of `table` as a catalogue file writes it: its values, and
// under "replaces" the digests of earlier versions per column. Throws
// naming `path` when "replaces" is malformed.
ShippedRow ShippedRowOfJson(const CatalogueTable &table, QJsonObject row, const QString &path);

class ShippedRows final
{
public:
    // Writes the missing groups into the tables of `schemaPrefix` ("" or
    // "schema.") and replaces the outdated rows, in one transaction;
    // `tables` describe them (keys and columns). Answers how many groups
    // were written or had a row replaced.
    static int Write(DbConnection &db, const QString &schemaPrefix, const QList<CatalogueTable> &tables,
                     const QList<ShippedRowGroup> &groups);
};

} // namespace quendix
