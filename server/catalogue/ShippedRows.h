#pragma once

#include "foundation/Variant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace quendix {

class CatalogueTable;
class DbConnection;

// Rows the catalogue ships that every database must hold, also one made by
// an older catalogue: a group is written when the key of its first row is
// missing, and left alone when that row exists, whatever a user has changed
// in it or in the rest of the group since. A stored query is one group: its
// header row, then its columns and conditions.
struct ShippedRow {
    QString table;
    QJsonObject values; // column name -> value
};

struct ShippedRowGroup {
    QList<ShippedRow> rows;
};

// A value of a catalogue file as the database takes it.
Variant VariantOfJson(const QJsonValue &value);

class ShippedRows final
{
public:
    // Writes the missing groups into the tables of `schemaPrefix` ("" or
    // "schema."), in one transaction; `tables` describe them (keys and
    // columns). Answers how many groups were written.
    static int InsertMissing(DbConnection &db, const QString &schemaPrefix, const QList<CatalogueTable> &tables,
                             const QList<ShippedRowGroup> &groups);
};

} // namespace quendix
