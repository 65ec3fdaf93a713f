#include "server/catalogue/ShippedRows.h"

#include "foundation/Exception.h"
#include "foundation/Variant.h"
#include "server/catalogue/CatalogueTable.h"
#include "server/db/DbConnection.h"
#include "server/db/DbTransaction.h"

#include <QJsonValue>
#include <QStringList>

#include <vector>

namespace quendix {

namespace {

const CatalogueTable &tableNamed(const QList<CatalogueTable> &tables, const QString &name)
{
    for (const CatalogueTable &t : tables) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    }
    throw Exception(QStringLiteral("系统目录中没有表“%1”").arg(name));
}

// The files name columns case-blind.
QJsonValue valueOf(const QJsonObject &row, const QString &column)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QJsonValue(QJsonValue::Undefined);
}

bool exists(DbConnection &db, const QString &prefix, const CatalogueTable &table, const QJsonObject &row)
{
    QStringList where;
    std::vector<Variant> values;
    for (const QString &key : table.keyColumns()) {
        const QJsonValue value = valueOf(row, key);
        if (value.isUndefined())
            throw Exception(QStringLiteral("表“%1”的预置数据缺少主键字段“%2”").arg(table.name, key));
        values.push_back(VariantOfJson(value));
        where.append(key + QStringLiteral("=$") + QString::number(values.size()));
    }
    return db.Query(QStringLiteral("SELECT 1 FROM ") + prefix + table.name + QStringLiteral(" WHERE ")
                        + where.join(QStringLiteral(" AND ")),
                    values)
               .rowCount()
        > 0;
}

void insert(DbConnection &db, const QString &prefix, const CatalogueTable &table, const QJsonObject &row)
{
    QStringList columns;
    QStringList params;
    std::vector<Variant> values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const CatalogueColumn *c = table.column(it.key());
        if (!c || c->dropped)
            throw Exception(QStringLiteral("表“%1”的预置数据中的字段“%2”不存在").arg(table.name, it.key()));
        columns.append(c->name);
        values.push_back(VariantOfJson(it.value()));
        params.append(u'$' + QString::number(values.size()));
    }
    // A row of the group that a user already has stays as it is.
    db.ExecuteSql(QStringLiteral("INSERT INTO ") + prefix + table.name + QStringLiteral(" (") + columns.join(u',')
                      + QStringLiteral(") VALUES (") + params.join(u',') + QStringLiteral(") ON CONFLICT DO NOTHING"),
                  values);
}

} // namespace

Variant VariantOfJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return Variant(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        return static_cast<double>(i) == d ? Variant(static_cast<int64_t>(i)) : Variant(d);
    }
    case QJsonValue::String: return Variant(value.toString());
    default: return Variant::null();
    }
}

int ShippedRows::InsertMissing(DbConnection &db, const QString &schemaPrefix, const QList<CatalogueTable> &tables,
                               const QList<ShippedRowGroup> &groups)
{
    int written = 0;
    DbTransaction transaction(db);
    for (const ShippedRowGroup &group : groups) {
        if (group.rows.isEmpty())
            continue;
        const ShippedRow &first = group.rows.first();
        if (exists(db, schemaPrefix, tableNamed(tables, first.table), first.values))
            continue;
        for (const ShippedRow &row : group.rows)
            insert(db, schemaPrefix, tableNamed(tables, row.table), row.values);
        ++written;
    }
    transaction.commit();
    return written;
}

} // namespace quendix
