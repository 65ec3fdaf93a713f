#pragma once

#include "foundation/FieldDef.h"
#include "foundation/Variant.h"
#include "server/db/DbConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// Routines that read and write through a connection. Table and field names
// are checked against the identifier rule before any SQL is built; values
// always travel as parameters.
namespace quendix {

// The value of the one field in `fieldList` (";"-separated), or an array
// of the fields' values, from the first or the last row; without a row,
// the empty values of the column types (FieldToVariant). The rows are read
// one at a time: a statement of many rows is never held whole.
Variant GetSqlField(DbConnection &db, const QString &sql, const QString &fieldList, bool firstRow,
                    const std::vector<Variant> &params = {});
Variant LookupFieldValues(DbConnection &db, const QString &table, const QString &fieldList, const QString &keyList,
                          const std::vector<Variant> &keyValues);
bool RowExists(DbConnection &db, const QString &table, const QString &keyList, const std::vector<Variant> &keyValues);
// One line per row: the fields' texts joined by ";". `condition` is SQL
// written by the server ("WHERE A=$1 ..."), its values in `params`. Lines
// past maxBytes (as UTF-16) stop the statement and fail with
// ResultTooLargeText.
QStringList ListColumnValues(DbConnection &db, const QString &table, const QString &fieldList, const QString &condition,
                             const std::vector<Variant> &params = {},
                             qsizetype maxBytes = std::numeric_limits<qsizetype>::max());
// An empty key list deletes every row.
int64_t DeleteRows(DbConnection &db, const QString &table, const QString &keyList,
                   const std::vector<Variant> &keyValues);

// The first column of the first row (bytea, or text as UTF-8); false
// when there is no row. Fails when that column is not a BLOB, and with
// ResultTooLargeText when the value is larger than maxBytes; the rows after
// the first are not held.
bool ReadBlobField(DbConnection &db, const QString &sql, QByteArray &out, const std::vector<Variant> &params = {},
                   qsizetype maxBytes = std::numeric_limits<qsizetype>::max());
// Runs `sql` with `data` as $1 (bytea, or text for memo types) and
// `params` as $2 ...
void WriteBlobField(DbConnection &db, const QString &sql, const QByteArray &data, FieldType type,
                    const std::vector<Variant> &params = {});

// Modes: 1 update, 2 update or insert, 3 insert, 4 insert when missing.
void WriteFieldValues(DbConnection &db, const QString &table, const QString &writeFields, const QString &keyFields,
                      const std::vector<Variant> &keyValues, const std::vector<Variant> &writeValues, int mode);

// Runs `work` in a unit of work (DbTransaction) whose waits for a lock end
// after `seconds` with the engine's lock_not_available (55P03), whatever
// the session set; inside a transaction the caller opened, its own setting
// comes back afterwards.
void WithLockWaitBound(DbConnection &db, int seconds, const std::function<void()> &work);

// USER_GETDJBH of the database, at most 255 characters; inside an open
// transaction it runs in a savepoint and leaves that transaction open.
QString NextDocumentNumber(DbConnection &db, int year, int month, const QString &company, const QString &documentType);

} // namespace quendix
