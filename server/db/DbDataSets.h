#pragma once

#include "foundation/DeltaPacket.h"
#include "foundation/FieldDef.h"
#include "foundation/Variant.h"
#include "server/db/ResultAllowance.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace quendix {

class ClientDataSet;
class DbConnection;
struct HeldSave;

// Paging: rowsPerPage <= 0 or page < 0 means every row; page 0 and page 1
// are both the first rows, page p >= 1 the rows after (p - 1) pages. The
// statement is wrapped ("SELECT * FROM (sql) q LIMIT .. OFFSET ..") so the
// database reads only what the page needs.

// One page of a query as a client dataset: field names upper case, every
// field writable and optional, no change log.
void OpenPagedQuery(DbConnection &db, const QString &sql, int rowsPerPage, int page, ClientDataSet &out);
// The same page written straight as the data packet that the dataset's
// SaveToBytes gives, byte for byte, without the dataset: what a client is
// sent. The packet is appended to `packet` (a reply being built, so that it
// is never copied); after a failure what follows the bytes that were there
// is unspecified. A packet growing past maxBytes stops the statement and
// fails with ResultTooLargeText; the connection's result allowance hears of
// its growth.
void WritePagedQuery(DbConnection &db, const QString &sql, int rowsPerPage, int page, QByteArray &packet,
                     qsizetype maxBytes = std::numeric_limits<qsizetype>::max());

// One page as field descriptions and rows of values; a null value comes as
// the empty value of its type (FieldToVariant).
struct PagedRows {
    std::vector<FieldDef> fields;
    std::vector<std::vector<Variant>> rows;
};
PagedRows OpenPagedRows(DbConnection &db, const QString &sql, int rowsPerPage, int page);
// The same, as the rows arrive: `fields` once before the first row, then
// `row` for each; an exception from either stops the statement.
void ForEachPagedRow(DbConnection &db, const QString &sql, int rowsPerPage, int page,
                     const std::function<void(const std::vector<FieldDef> &fields)> &fields,
                     const std::function<void(std::vector<Variant> &&row)> &row);

// The key columns of a table: fixed lists for the catalogue tables of
// schema master, else the required fields of the catalogue (master.userfield),
// else the table's primary key as the database knows it (asked on `data`
// when given: with an external server only that connection sees the table).
// None fails with "对不起,表"table"没有设定主键.".
QStringList GetKeyFields(DbConnection &keys, const QString &table, DbConnection *data = nullptr);

// Applies a change log to a table in one unit of work: a transaction, or a
// savepoint inside a transaction that is already open (so a caller's
// transaction is never committed here). Updates and deletes find their row
// by the ORIGINAL values of the key fields; updates write only the changed
// fields, a change to null included. An update or delete that finds no row
// fails, and a failure leaves the table as it was.
void ApplyDelta(DbConnection &data, DbConnection &keys, const QString &table, const DeltaPacket &delta);
// Several change logs, in order, in one such unit: a document's header is
// never stored without its lines. `setup` (statements without parameters)
// runs with the BEGIN of a transaction the unit opens, not in a savepoint.
// `beforeCommit` is the unit's last work, after the changes (again, should
// the unit run again); it is handed the save's last inserts, with the BEGIN
// when they open the transaction, when held back for it to send
// (DbConnection::QueryInSavepoint), or null.
void ApplyDeltas(DbConnection &data, DbConnection &keys, const std::vector<std::pair<QString, DeltaPacket>> &deltas,
                 const QString &setup = {}, const std::function<void(const HeldSave *held)> &beforeCommit = {});

} // namespace quendix
