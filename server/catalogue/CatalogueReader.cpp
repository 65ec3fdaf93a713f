/*
 * Turns the catalogue rows of one database back into CatalogueTable and CatalogueRoutine values,
 * with queries that filter on U_DATABASE. Names are trimmed and raised to upper case on the way
 * out, so callers can compare them directly. A table is assembled from three queries, for its
 * head, columns and indexes, and validated only when complete. Nothing is cached: each call
 * queries the connection again.
 */
#include "server/catalogue/CatalogueReader.h"

#include "foundation/Exception.h"
#include "server/db/DbConnection.h"

#include <utility>

namespace quendix {

CatalogueReader::CatalogueReader(DbConnection &system, QString schema, QString database)
    : m_system(system)
    , m_schema(std::move(schema))
    , m_database(std::move(database))
{
    // The schema name becomes part of the SQL text, while the database name travels as a parameter
    // and needs no such check.
    CatalogueTable::checkIdentifier(m_schema);
}

int CatalogueReader::CatalogueVersion()
{
    const DbResult r = m_system.Query(
        QStringLiteral("SELECT U_VERSION FROM ") + m_schema + QStringLiteral(".USERDATABASE WHERE U_DATABASE = $1"),
        {Variant(m_database)});
    // A NULL version counts as 0, just like a missing row, so callers cannot tell the two apart.
    if (r.rowCount() == 0 || r.isNull(0, 0))
        return 0;
    // Read as 64 bits so that a large value is compared before it is narrowed: 65535 passes, 65536
    // throws.
    const int64_t v = r.value(0, 0).toInt64();
    if (v < 0 || v > 0xFFFF)
        throw Exception(QStringLiteral("系统数据库中数据库[%1]的版本%2不正确").arg(m_database).arg(v));
    return static_cast<int>(v);
}

QStringList CatalogueReader::TableNames()
{
    const DbResult r = m_system.Query(QStringLiteral("SELECT U_TABLE FROM ") + m_schema
                                          + QStringLiteral(".USERTABLE WHERE U_DATABASE = $1 ORDER BY U_TABLE"),
                                      {Variant(m_database)});
    QStringList out;
    for (int row = 0; row < r.rowCount(); ++row) {
        const QString name = r.text(row, 0).trimmed();
        // One bad name makes the whole call throw; it is not left out of the list.
        CatalogueTable::checkIdentifier(name);
        out.append(name.toUpper());
    }
    return out;
}

CatalogueTable CatalogueReader::Table(const QString &table)
{
    CatalogueTable t;
    t.name = table.trimmed().toUpper();
    // Checked after trimming and upper-casing, so the checked name is the one used as key and
    // returned in the result.
    CatalogueTable::checkIdentifier(t.name);
    const std::vector<Variant> keys = {Variant(m_database), Variant(t.name)};

    const DbResult head = m_system.Query(QStringLiteral("SELECT U_DESCRIPTION, U_CREATEVALUE FROM ") + m_schema
                                             + QStringLiteral(".USERTABLE WHERE U_DATABASE = $1 AND U_TABLE = $2"),
                                         keys);
    // A missing USERTABLE row is no error at this point: description and createValue just stay
    // empty.
    if (head.rowCount() > 0) {
        t.description = head.text(0, 0);
        // Empty lines are kept, so an empty text becomes a list of one empty line, not an empty
        // list.
        t.createValue = head.text(0, 1).split(u'\n');
    }

    // COALESCE turns NULL sizes and flags into 0 and a NULL default into an empty text. U_FIELD
    // breaks ties, so columns sharing a U_ORDER still come in a fixed order.
    const DbResult fields = m_system.Query(
        QStringLiteral("SELECT U_FIELD, U_TYPE, COALESCE(U_SIZE, 0), COALESCE(U_REQUIRED, 0), COALESCE(U_DEFAULT, ''),"
                       " COALESCE(U_DROPPED, 0), COALESCE(U_IDENTITY, 0), COALESCE(U_NOTNULL, 0) FROM ")
            + m_schema + QStringLiteral(".USERFIELD WHERE U_DATABASE = $1 AND U_TABLE = $2 ORDER BY U_ORDER, U_FIELD"),
        keys);
    for (int row = 0; row < fields.rowCount(); ++row) {
        CatalogueColumn c;
        c.name = fields.text(row, 0).trimmed().toUpper();
        c.type = fields.text(row, 1).trimmed();
        c.size = fields.value(row, 2).toInt();
        // Only the value 1 sets a flag; any other number reads as false.
        c.required = fields.value(row, 3).toInt() == 1;
        c.defaultValue = fields.text(row, 4);
        c.dropped = fields.value(row, 5).toInt() == 1;
        c.identity = fields.value(row, 6).toInt() == 1;
        c.notNull = fields.value(row, 7).toInt() == 1;
        t.columns.append(c);
    }

    // An index without columns is skipped, as nothing could be built.
    const DbResult items = m_system.Query(
        QStringLiteral("SELECT I.U_INDEX, X.U_INDEXFIELD FROM ") + m_schema + QStringLiteral(".USERINDEX I JOIN ")
            + m_schema
            + QStringLiteral(".USERINDEXITEM X ON X.U_DATABASE = I.U_DATABASE AND X.U_TABLE = I.U_TABLE"
                             " AND X.U_INDEX = I.U_INDEX"
                             " WHERE I.U_DATABASE = $1 AND I.U_TABLE = $2 ORDER BY I.U_INDEX, X.U_ORDER, X.U_INDEXFIELD"),
        keys);
    for (int row = 0; row < items.rowCount(); ++row) {
        const QString index = items.text(row, 0).trimmed().toUpper();
        // Rows arrive sorted by index, so a change of name starts a new one. The rows (IX1, A),
        // (IX1, B), (IX2, C) give IX1 with A and B, then IX2 with C. Without the sort an index
        // could be split in two.
        if (t.indexes.isEmpty() || t.indexes.last().name != index)
            t.indexes.append(CatalogueIndex{index, {}});
        t.indexes.last().columns.append(items.text(row, 1).trimmed().toUpper());
    }

    // Comes last because it judges the finished table. A name unknown to the catalogue has no
    // columns by now and is refused here.
    t.validate(m_database);
    return t;
}

// Table and column names are joined into the SQL unchecked, so pass only fixed names, as the two
// callers below do.
QList<CatalogueRoutine> CatalogueReader::routines(const QString &table, const QString &nameColumn,
                                                  const QString &textColumn)
{
    const DbResult r = m_system.Query(QStringLiteral("SELECT ") + nameColumn + QStringLiteral(", ") + textColumn
                                          + QStringLiteral(" FROM ") + m_schema + u'.' + table
                                          + QStringLiteral(" WHERE U_DATABASE = $1 ORDER BY ") + nameColumn,
                                      {Variant(m_database)});
    // Only the name is normalised; the text stays the exact template. Neither is checked here:
    // CatalogueRoutine::install does that before running it.
    QList<CatalogueRoutine> out;
    for (int row = 0; row < r.rowCount(); ++row)
        out.append(CatalogueRoutine{r.text(row, 0).trimmed().toUpper(), r.text(row, 1)});
    return out;
}

QList<CatalogueRoutine> CatalogueReader::Procedures()
{
    // These names must match the ones CatalogueLoader::load writes.
    return routines(QStringLiteral("USERPROCEDURE"), QStringLiteral("U_PROCEDURENAME"), QStringLiteral("U_PROCEDUREVALUE"));
}

QList<CatalogueRoutine> CatalogueReader::Functions()
{
    return routines(QStringLiteral("USERFUNCTION"), QStringLiteral("U_FUNCTIONNAME"), QStringLiteral("U_FUNCTIONVALUE"));
}

} // namespace quendix
