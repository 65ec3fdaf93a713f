/*
 * Builds and runs small SQL statements on a table and on field lists separated by semicolons:
 * looking up, listing, testing, deleting and writing rows, moving blobs, limiting lock waits and
 * fetching document numbers. Table and field names cannot be bound as parameters, so the routines
 * that take them check them as identifiers before joining them into the text, while values travel
 * as $1, $2 and so on. The order of the placeholders must therefore match the order of the value
 * vector, which keyCondition() and checkCounts() help to keep. Reads that may be large go through
 * the callback of QueryRows().
 */
#include "server/db/DbRoutines.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbFieldValues.h"
#include "server/db/DbTransaction.h"

#include <optional>

namespace quendix {

namespace {

// A ";"-separated list of names, each checked before it reaches SQL.
QStringList names(const QString &list, const QString &what)
{
    // A blank list gives an empty result and no error; callers that need at least one name test
    // for it themselves. A single bad name rejects the whole list.
    QStringList out;
    if (list.trimmed().isEmpty())
        return out;
    for (const QString &part : list.split(u';')) {
        const QString name = part.trimmed();
        if (!IsSqlIdentifier(name))
            throw Exception(QStringLiteral("对不起，%1“%2”不是有效的名称").arg(what, list));
        out.append(name);
    }
    return out;
}

QStringList fieldNames(const QString &list)
{
    return names(list, QStringLiteral("字段名"));
}

void checkTable(const QString &table)
{
    if (!IsSqlIdentifier(table))
        throw Exception(QStringLiteral("对不起，表名“%1”不是有效的名称").arg(table));
}

void checkCounts(const QStringList &fields, const std::vector<Variant> &values)
{
    // Each name gets one numbered placeholder, so a different number of values would leave the
    // placeholders and the bound values out of step.
    if (static_cast<size_t>(fields.size()) != values.size())
        throw Exception(QStringLiteral("对不起，字段“%1”与值的个数不一致").arg(fields.join(u';')));
}

// Row -1 stands for "no row": each field still has to exist in the result, but its value is then
// made from the column type alone. One field gives its plain value, any other number an array in
// the order of the list.
Variant fieldsOfRow(const DbResult &result, int row, const QStringList &fields)
{
    std::vector<Variant> values;
    for (const QString &field : fields) {
        // Result columns carry no table prefix, so "T.NAME" is looked up as "NAME".
        const QString bare = field.section(u'.', -1);
        const int column = result.columnIndex(bare);
        if (column < 0)
            throw Exception(QStringLiteral("对不起，查询结果中没有字段“%1”").arg(field));
        // The row test comes first, so isNull() is never asked about row -1.
        values.push_back(FieldToVariant(result, row, column, row >= 0 && !result.isNull(row, column)));
    }
    if (values.size() == 1)
        return values.front();
    return VarArrayOf(std::move(values));
}

// Numbers the keys from firstParam on: keys A and B with firstParam 3 give " WHERE A=$3 AND B=$4".
// An empty list gives an empty string, hence a statement without a WHERE.
QString keyCondition(const QStringList &keys, int firstParam)
{
    QString condition;
    for (int i = 0; i < keys.size(); ++i) {
        condition += (i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + keys[i]
            + QStringLiteral("=$%1").arg(firstParam + i);
    }
    return condition;
}

} // namespace

Variant GetSqlField(DbConnection &db, const QString &sql, const QString &fieldList, bool firstRow,
                    const std::vector<Variant> &params)
{
    const QStringList fields = fieldNames(fieldList);
    // Stays empty until the callback has run, which sets "no result at all" apart from a value
    // that is null.
    std::optional<Variant> value;
    bool fromRow = false;
    db.QueryRows(sql, params, [&](const DbResult &rows) {
        // The last result of a read has no rows: the column types of an
        // empty answer.
        if (rows.rowCount() == 0) {
            // An empty result only fills a gap; it must not replace a value taken from a real row.
            if (!value)
                value = fieldsOfRow(rows, -1, fields);
            return;
        }
        // fromRow is tested rather than value, because a value made from an empty result must
        // still give way to a real row. Without firstRow, each later result that has rows
        // overwrites the value, so the last row read wins.
        if (firstRow && fromRow)
            return;
        value = fieldsOfRow(rows, rows.rowCount() - 1, fields);
        fromRow = true;
    });
    if (!value)
        throw Exception(QStringLiteral("对不起，语句没有返回数据"));
    return *value;
}

Variant LookupFieldValues(DbConnection &db, const QString &table, const QString &fieldList, const QString &keyList,
                          const std::vector<Variant> &keyValues)
{
    checkTable(table);
    const QStringList fields = fieldNames(fieldList);
    const QStringList keys = fieldNames(keyList);
    checkCounts(keys, keyValues);
    // An empty list would leave nothing between SELECT and FROM.
    if (fields.isEmpty())
        throw Exception(QStringLiteral("对不起，没有指定要读取的字段"));
    const DbResult result = db.QueryPrepared(QStringLiteral("SELECT ") + fields.join(u',') + QStringLiteral(" FROM ")
                                                 + table + keyCondition(keys, 1) + QStringLiteral(" LIMIT 1"),
                                             keyValues);
    // A missing row is no error here: the caller gets the values that fieldsOfRow() makes for row
    // -1. The statement has no ORDER BY, so among several matches the database decides which row
    // is read.
    return fieldsOfRow(result, result.rowCount() == 0 ? -1 : 0, fields);
}

bool RowExists(DbConnection &db, const QString &table, const QString &keyList, const std::vector<Variant> &keyValues)
{
    checkTable(table);
    const QStringList keys = fieldNames(keyList);
    checkCounts(keys, keyValues);
    const DbResult result = db.QueryPrepared(
        QStringLiteral("SELECT 1 FROM ") + table + keyCondition(keys, 1) + QStringLiteral(" LIMIT 1"), keyValues);
    return result.rowCount() > 0;
}

QStringList ListColumnValues(DbConnection &db, const QString &table, const QString &fieldList, const QString &condition,
                             const std::vector<Variant> &params, qsizetype maxBytes)
{
    checkTable(table);
    const QStringList fields = fieldNames(fieldList);
    if (fields.isEmpty())
        throw Exception(QStringLiteral("对不起，没有指定要读取的字段"));
    QStringList lines;
    qsizetype bytes = 0;
    // The condition enters the statement as it stands, so it must bring its own WHERE or ORDER BY,
    // and its placeholders must fit params.
    db.QueryRows(QStringLiteral("SELECT ") + fields.join(u',') + QStringLiteral(" FROM ") + table + u' ' + condition,
                 params, [&](const DbResult &result) {
                     for (int row = 0; row < result.rowCount(); ++row) {
                         QStringList texts;
                         for (int column = 0; column < result.columnCount(); ++column) {
                             // A null becomes an empty text and keeps its place, so a line with a
                             // null in the middle reads "x;;y".
                             texts.append(result.isNull(row, column)
                                              ? QString()
                                              : FieldToVariant(result, row, column, true).toString());
                         }
                         lines.append(texts.join(u';'));
                         // An estimate of the memory held: two bytes for each UTF-16 unit and 8
                         // more for each line. The line "A;B" adds 2 * 3 + 8 = 14.
                         bytes += 2 * lines.back().size() + 8;
                         if (bytes > maxBytes) {
                             // Drops the collected lines before the exception starts on its way
                             // up.
                             lines = QStringList();
                             throw Exception(ResultTooLargeText(maxBytes));
                         }
                         // The allowance is told the running total, not the growth since the last
                         // row.
                         if (ResultAllowance *allowance = db.Allowance())
                             allowance->grown(bytes);
                     }
                 });
    return lines;
}

int64_t DeleteRows(DbConnection &db, const QString &table, const QString &keyList,
                   const std::vector<Variant> &keyValues)
{
    checkTable(table);
    const QStringList keys = fieldNames(keyList);
    checkCounts(keys, keyValues);
    // Several rows go at once when the key matches more than one.
    return db.ExecuteSql(QStringLiteral("DELETE FROM ") + table + keyCondition(keys, 1), keyValues);
}

bool ReadBlobField(DbConnection &db, const QString &sql, QByteArray &out, const std::vector<Variant> &params,
                   qsizetype maxBytes)
{
    bool found = false;
    db.QueryRows(sql, params, [&](const DbResult &result) {
        // The column type is checked even when there are no rows, so a statement on the wrong
        // column fails whatever the data.
        if (result.columnCount() == 0 || !IsBlobType(result.fieldType(0)))
            throw Exception(QStringLiteral("对不起,您要返回的字段\"%1\"不是BLOB类型")
                                .arg(result.columnCount() ? result.columnName(0) : QString()));
        // Only the first row of the first result that has rows is used. With no row at all, `out`
        // keeps what the caller put in it and the function returns false.
        if (found || result.rowCount() == 0)
            return;
        // bytes() would throw on a null bytea, hence the test. A null and an empty blob both give
        // an empty array with the result true.
        out = result.isNull(0, 0) ? QByteArray() : result.bytes(0, 0);
        if (out.size() > maxBytes) {
            out = QByteArray();
            throw Exception(ResultTooLargeText(maxBytes));
        }
        if (ResultAllowance *allowance = db.Allowance())
            allowance->grown(out.size());
        found = true;
    });
    return found;
}

void WriteBlobField(DbConnection &db, const QString &sql, const QByteArray &data, FieldType type,
                    const std::vector<Variant> &params)
{
    std::vector<Variant> all;
    // The blob goes in front as $1, so the caller's SQL must number its own parameters from $2.
    all.reserve(params.size() + 1);
    // Memo kinds hold text; every other kind is bytes.
    if (StorageKindOf(type) == StorageKind::Text)
        all.push_back(Variant(QString::fromUtf8(data)));
    else
        all.push_back(Variant::fromBytes(data));
    all.insert(all.end(), params.begin(), params.end());
    db.ExecuteSql(sql, all);
}

void WriteFieldValues(DbConnection &db, const QString &table, const QString &writeFields, const QString &keyFields,
                      const std::vector<Variant> &keyValues, const std::vector<Variant> &writeValues, int mode)
{
    // Mode 1 updates, 3 inserts, 2 updates the row if the key is found and inserts it otherwise,
    // and 4 inserts only if the key is not found.
    if (mode < 1 || mode > 4)
        throw Exception(QStringLiteral("对不起，WRITEVALUE函数IS_ADD参数只能接受1..4范围") + QString::number(mode));
    checkTable(table);
    const QStringList writes = fieldNames(writeFields);
    const QStringList keys = fieldNames(keyFields);
    checkCounts(writes, writeValues);
    checkCounts(keys, keyValues);

    // Modes 1 and 3 skip the lookup: the first always goes to the update, the second always to the
    // insert.
    bool update = mode == 1;
    if (mode == 2 || mode == 4) {
        const bool exists = RowExists(db, table, keyFields, keyValues);
        if (mode == 4 && exists)
            return;
        update = exists;
    }
    if (update) {
        // With no fields to write, a SET list would be empty, so there is nothing to do.
        if (writes.isEmpty())
            return;
        QStringList set;
        for (int i = 0; i < writes.size(); ++i)
            set.append(writes[i] + QStringLiteral("=$%1").arg(i + 1));
        // The written values come first and the keys after them, matching the numbering: writes X
        // and Y with key K give "SET X=$1,Y=$2 WHERE K=$3".
        std::vector<Variant> values = writeValues;
        values.insert(values.end(), keyValues.begin(), keyValues.end());
        db.ExecuteSql(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + set.join(u',')
                          + keyCondition(keys, static_cast<int>(writes.size()) + 1),
                      values);
        return;
    }
    // A field both in the key and the write list is written once, with the
    // key value.
    QStringList columns = keys;
    std::vector<Variant> values = keyValues;
    for (int i = 0; i < writes.size(); ++i) {
        // Unquoted names differing only in case mean the same column, and PostgreSQL refuses an
        // INSERT that names one twice. With key ID and writes "id;NAME", the columns are ID and
        // NAME.
        if (!keys.contains(writes[i], Qt::CaseInsensitive)) {
            columns.append(writes[i]);
            values.push_back(writeValues[static_cast<size_t>(i)]);
        }
    }
    if (columns.isEmpty())
        throw Exception(QStringLiteral("对不起，没有指定要写入的字段"));
    QStringList placeholders;
    for (int i = 0; i < columns.size(); ++i)
        placeholders.append(QStringLiteral("$%1").arg(i + 1));
    db.ExecuteSql(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(u',')
                      + QStringLiteral(") VALUES (") + placeholders.join(u',') + u')',
                  values);
}

// PostgreSQL applies lock_timeout to each single wait for a lock, not to the work as a whole, and
// 0 seconds turns the limit off.
void WithLockWaitBound(DbConnection &db, int seconds, const std::function<void()> &work)
{
    if (!db.InTransaction()) {
        // SET takes no bound parameters, so the number is written into the text. LOCAL ends the
        // setting with the transaction, so nothing has to be restored.
        DbTransaction unit(db, QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(seconds));
        work();
        unit.commit();
        return;
    }
    DbTransaction unit(db);
    // Reads the old setting and puts the new one in place in one statement; column 0 is the old
    // value, kept for the restore below. Unlike SET, set_config() takes a bound value, and its
    // last argument makes the change local to the transaction.
    const QString before =
        db.Query(QStringLiteral("SELECT current_setting('lock_timeout'), set_config('lock_timeout', $1, true)"),
                 {Variant(QStringLiteral("%1s").arg(seconds))})
            .text(0, 0);
    // If this throws, the restore below is skipped; rolling back to the savepoint also undoes a
    // setting made after it.
    work();
    // A savepoint's release keeps what was set in it.
    db.Query(QStringLiteral("SELECT set_config('lock_timeout', $1, true)"), {Variant(before)});
    unit.commit();
}

QString NextDocumentNumber(DbConnection &db, int year, int month, const QString &company, const QString &documentType)
{
    DbTransaction transaction(db);
    const DbResult result =
        db.Query(QStringLiteral("SELECT * FROM user_getdjbh(fcorpno => $1, fyear => $2, fmonth => $3, fdjlx => $4)"),
                 {Variant(company), Variant(year), Variant(month), Variant(documentType)});
    // The row and column counts are tested before the cell is touched. No row, no column or a null
    // gives an empty string, and a longer number is cut to 255 characters.
    const QString number = result.rowCount() > 0 && result.columnCount() > 0 && !result.isNull(0, 0)
        ? result.text(0, 0).left(255)
        : QString();
    // Committed before returning, so whatever the function changed while giving out the number is
    // kept; an exception from the query skips this.
    transaction.commit();
    return number;
}

} // namespace quendix
