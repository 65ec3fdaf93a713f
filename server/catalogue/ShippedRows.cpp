/*
 * Writes the rows delivered with the catalogue into a database, in groups that are inserted or
 * updated as a unit. ShippedRowOfJson first turns a JSON row into column values plus, per column,
 * the SHA-256 digests of earlier delivered contents. ShippedRows::Write then looks for the first
 * row of each group: if it is missing the group is inserted, otherwise only columns whose stored
 * content matches one of those digests are overwritten. Content that a user has changed thus
 * survives a later run.
 */
#include "server/catalogue/ShippedRows.h"

#include "foundation/Exception.h"
#include "foundation/Variant.h"
#include "server/catalogue/CatalogueTable.h"
#include "server/db/DbConnection.h"
#include "server/db/DbTransaction.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

// The result refers into `tables`, so the list must outlive it. An unknown name throws, which
// spares the callers a null check.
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

// Looks the row up by its whole primary key, so every key column must be present in the JSON, in
// whatever case.
bool exists(DbConnection &db, const QString &prefix, const CatalogueTable &table, const QJsonObject &row)
{
    QStringList where;
    std::vector<Variant> values;
    for (const QString &key : table.keyColumns()) {
        const QJsonValue value = valueOf(row, key);
        if (value.isUndefined())
            throw Exception(QStringLiteral("表“%1”的预置数据缺少主键字段“%2”").arg(table.name, key));
        // The value goes in before its placeholder is numbered, so size() is already the 1-based
        // number: the first key gets $1, the second $2.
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
        // The statement takes the catalogue's spelling of the name, not the file's; the values
        // travel as parameters.
        columns.append(c->name);
        values.push_back(VariantOfJson(it.value()));
        params.append(u'$' + QString::number(values.size()));
    }
    // A row of the group that a user already has stays as it is.
    db.ExecuteSql(QStringLiteral("INSERT INTO ") + prefix + table.name + QStringLiteral(" (") + columns.join(u',')
                      + QStringLiteral(") VALUES (") + params.join(u',') + QStringLiteral(") ON CONFLICT DO NOTHING"),
                  values);
}

// Overwrites, in the stored row of `row`'s key, each column its `replaces`
// names that still holds one of the earlier versions listed for it; the
// other columns keep what is stored, and a null matches no version.
bool replaceOutdated(DbConnection &db, const QString &prefix, const CatalogueTable &table, const ShippedRow &row)
{
    bool replaced = false;
    // Each column has an UPDATE of its own, so one that a user has edited does not keep the others
    // from being renewed.
    for (auto it = row.replaces.begin(); it != row.replaces.end(); ++it) {
        const CatalogueColumn *c = table.column(it.key());
        if (!c || c->dropped)
            throw Exception(QStringLiteral("表“%1”的预置数据中的字段“%2”不存在").arg(table.name, it.key()));
        std::vector<Variant> values;
        // Placeholders are numbered in the order of the calls, so the text and the values cannot
        // drift apart. With one key column and two digests the statement has the new value as $1,
        // the key as $2 and the digests as $3 and $4.
        const auto param = [&values](const Variant &v) {
            values.push_back(v);
            return u'$' + QString::number(values.size());
        };
        const QString set = c->name + u'=' + param(VariantOfJson(valueOf(row.values, c->name)));
        QStringList where;
        for (const QString &key : table.keyColumns())
            where.append(key + u'=' + param(VariantOfJson(valueOf(row.values, key))));
        // sha256() takes bytes: a bytea column is hashed as stored, any other through its text
        // form in UTF-8. The digests in the files must be made from the same bytes, or they match
        // nothing.
        const QString bytes = c->type.compare(QLatin1String("bytea"), Qt::CaseInsensitive) == 0
            ? c->name
            : QStringLiteral("convert_to(") + c->name + QStringLiteral("::text,'UTF8')");
        QStringList digests;
        for (const QString &digest : it.value())
            digests.append(param(Variant(digest)));
        where.append(QStringLiteral("encode(sha256(") + bytes + QStringLiteral("),'hex') IN (") + digests.join(u',')
                     + u')');
        // The statement stands to the left of || so that it still runs after an earlier column was
        // replaced.
        replaced = db.ExecuteSql(QStringLiteral("UPDATE ") + prefix + table.name + QStringLiteral(" SET ") + set
                                     + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")),
                                 values)
                > 0
            || replaced;
    }
    return replaced;
}

} // namespace

// `row` is taken by value because the "replaces" member is removed from it; what remains is
// exactly the columns to store.
ShippedRow ShippedRowOfJson(const CatalogueTable &table, QJsonObject row, const QString &path)
{
    ShippedRow out{table.name, {}, {}};
    const QString member = QStringLiteral("replaces");
    // If the member stayed in, insert() would take it for a column and throw.
    const QJsonValue replaces = row.take(member);
    const auto malformed = [&](const QString &what) {
        return Exception(
            QStringLiteral("系统目录文件“%1”：表“%2”的预置数据的“replaces”%3").arg(path, table.name, what));
    };
    if (!replaces.isUndefined() && !replaces.isObject())
        throw malformed(QStringLiteral("应是字段到摘要列表的对象"));
    const QJsonObject columns = replaces.toObject();
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const CatalogueColumn *c = table.column(it.key());
        // A key column cannot be replaced, since the stored row is found by it, and the row must
        // hold the new value that is to take the old one's place.
        if (!c || c->dropped || table.keyColumns().contains(c->name, Qt::CaseInsensitive)
            || valueOf(row, c->name).isUndefined())
            throw malformed(QStringLiteral("中的字段“%1”不是这一行的非主键字段").arg(it.key()));
        if (!it.value().isArray())
            throw malformed(QStringLiteral("中字段“%1”的值应是摘要列表").arg(it.key()));
        QStringList digests;
        for (const QJsonValue &d : it.value().toArray()) {
            // encode(..., 'hex') yields lower case in PostgreSQL, so the digest is lowered to
            // match. An entry that is no string becomes empty here and fails the length test
            // below.
            const QString digest = d.toString().toLower();
            const bool hex = std::all_of(digest.begin(), digest.end(), [](QChar ch) {
                return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f');
            });
            if (digest.size() != 64 || !hex)
                throw malformed(QStringLiteral("中字段“%1”的摘要不是SHA-256").arg(it.key()));
            digests.append(digest);
        }
        // An empty list is left out, as it would produce "IN ()", which is not valid SQL.
        if (!digests.isEmpty())
            out.replaces.insert(c->name, digests);
    }
    out.values = row;
    return out;
}

Variant VariantOfJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return Variant(value.toBool());
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        // Whole numbers are passed as integers, others as doubles. For 2.5 toInteger() falls back
        // to 0, which differs from 2.5, so the double is kept; 3.0 becomes the integer 3.
        return static_cast<double>(i) == d ? Variant(static_cast<int64_t>(i)) : Variant(d);
    }
    case QJsonValue::String: return Variant(value.toString());
    default: return Variant::null();
    }
}

// Returns the number of groups inserted or changed, not of rows. All groups share one transaction,
// and the commit is reached only when none of them threw.
int ShippedRows::Write(DbConnection &db, const QString &schemaPrefix, const QList<CatalogueTable> &tables,
                       const QList<ShippedRowGroup> &groups)
{
    int written = 0;
    DbTransaction transaction(db);
    for (const ShippedRowGroup &group : groups) {
        if (group.rows.isEmpty())
            continue;
        const ShippedRow &first = group.rows.first();
        // The first row stands for the whole group, so the order of the rows matters. Once it
        // exists, the others are only updated: a later row that a user has deleted is not inserted
        // again.
        if (exists(db, schemaPrefix, tableNamed(tables, first.table), first.values)) {
            bool replaced = false;
            for (const ShippedRow &row : group.rows)
                replaced = replaceOutdated(db, schemaPrefix, tableNamed(tables, row.table), row) || replaced;
            written += replaced ? 1 : 0;
            continue;
        }
        for (const ShippedRow &row : group.rows)
            insert(db, schemaPrefix, tableNamed(tables, row.table), row.values);
        ++written;
    }
    transaction.commit();
    return written;
}

} // namespace quendix
