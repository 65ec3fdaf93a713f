/*
 * Writes a delivered catalogue, already read into CatalogueFiles, into one schema through the
 * system connection. Loading and upgrading share load(), which works in one transaction: it
 * rebuilds or extends the catalogue tables and writes their file rows, then adds rows describing
 * the business tables, columns, indexes and routines, and ends with the shipped rows.
 * keepEditedRows decides whether the tables outside isDescriptionTable keep their rows.
 * CatalogueReader reads the describing rows back, so column names, ordering numbers and the line
 * separator used here must match what it expects.
 */
#include "server/catalogue/CatalogueLoader.h"

#include "foundation/Variant.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/catalogue/ShippedRows.h"
#include "server/db/DbConnection.h"
#include "server/db/DbTransaction.h"

#include <QJsonObject>
#include <QSet>

#include <utility>
#include <vector>

namespace quendix {

namespace {

// The catalogue tables whose every row this loader writes from the files.
bool isDescriptionTable(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("USERDATABASE"), QStringLiteral("USERTABLE"),     QStringLiteral("USERFIELD"),
        QStringLiteral("USERINDEX"),    QStringLiteral("USERINDEXITEM"), QStringLiteral("USERPROCEDURE"),
        QStringLiteral("USERFUNCTION"),
    };
    // The set holds upper-case names, so the argument is raised to match whatever its case.
    return names.contains(name.toUpper());
}

} // namespace

CatalogueLoader::CatalogueLoader(DbConnection &system, QString schema)
    : m_system(system)
    , m_schema(std::move(schema))
{
    // Checks the member, since the argument has been moved from. The schema name is joined into
    // SQL text without quotes, where a parameter cannot stand.
    CatalogueTable::checkIdentifier(m_schema);
}

bool CatalogueLoader::IsCatalogueLoaded()
{
    // to_regclass answers NULL for a missing table or schema instead of raising an error, and that
    // arrives here as an empty text.
    return m_system.Query(QStringLiteral("SELECT to_regclass($1)::text"), {Variant(m_schema + QStringLiteral(".userdatabase"))})
               .value(0, 0)
               .toString()
               .size()
        > 0;
}

int CatalogueLoader::LoadedVersion(const QString &database)
{
    // Going through the reader applies its range check as well: a stored version outside 0 to
    // 65535 throws.
    return CatalogueReader(m_system, m_schema, database).CatalogueVersion();
}

// Columns and values pair up by position, so both lists need the same length and order. Table and
// column names go into the text as they are; only the values are parameters.
void CatalogueLoader::insertRow(const QString &table, const QStringList &columns, const std::vector<Variant> &values,
                                bool skipExisting)
{
    QStringList params;
    // PostgreSQL numbers parameters from 1: three values give "$1,$2,$3".
    for (size_t i = 1; i <= values.size(); ++i)
        params.append(u'$' + QString::number(i));
    // With skipExisting, a row that collides with a unique key is passed over and the stored one
    // stays. Without it the collision is an error and the load fails.
    m_system.ExecuteSql(QStringLiteral("INSERT INTO ") + m_schema + u'.' + table + QStringLiteral(" (")
                            + columns.join(u',') + QStringLiteral(") VALUES (") + params.join(u',') + u')'
                            + (skipExisting ? QStringLiteral(" ON CONFLICT DO NOTHING") : QString()),
                        values);
}

void CatalogueLoader::LoadCatalogue(const CatalogueFiles &files)
{
    load(files, false);
}

void CatalogueLoader::UpgradeCatalogue(const CatalogueFiles &files)
{
    load(files, true);
}

void CatalogueLoader::load(const CatalogueFiles &files, bool keepEditedRows)
{
    // PostgreSQL's DDL is transactional too, so the drops and creates below take effect only with
    // the commit at the end.
    DbTransaction transaction(m_system);
    const QString prefix = m_schema + u'.';
    // USERDATABASE is rebuilt, but its global script is the company's own:
    // an upgrade keeps the script each database had.
    std::vector<std::pair<Variant, Variant>> scripts;
    // Asks the information schema first, because selecting a missing column or table would raise
    // an error and spoil the open transaction. Unquoted names are stored in lower case, hence
    // toLower().
    const auto hasScripts = [this] {
        return m_system
                   .Query(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema=$1"
                                         " AND table_name='userdatabase' AND column_name='defaultscript'"),
                          {Variant(m_schema.toLower())})
                   .rowCount()
            > 0;
    };
    // Must run before the loop below, which drops USERDATABASE together with its scripts.
    if (keepEditedRows && hasScripts()) {
        const DbResult rows = m_system.Query(QStringLiteral("SELECT U_DATABASE, DefaultScript FROM ") + prefix
                                             + QStringLiteral("USERDATABASE WHERE DefaultScript IS NOT NULL"));
        for (int r = 0; r < rows.rowCount(); ++r)
            scripts.emplace_back(rows.value(r, 0), rows.value(r, 1));
    }
    for (const CatalogueFiles::MasterTable &m : files.masterTables) {
        // A table is kept only in an upgrade, when it is not a description table and already
        // exists. One that is new in this delivery gives NULL here and is created in the other
        // branch.
        const bool keep = keepEditedRows && !isDescriptionTable(m.table.name)
            && !m_system.Query(QStringLiteral("SELECT to_regclass($1)::text"), {Variant(prefix + m.table.name)})
                    .isNull(0, 0);
        if (keep) {
            // IF NOT EXISTS leaves a column that is already there untouched, even if its type
            // differs from the delivered one.
            for (const CatalogueColumn &c : m.table.liveColumns())
                m_system.ExecuteSql(QStringLiteral("ALTER TABLE ") + prefix + m.table.name
                                    + QStringLiteral(" ADD COLUMN IF NOT EXISTS ")
                                    + CatalogueTable::columnSql(m.table.name, c));
        } else {
            m_system.ExecuteSql(QStringLiteral("DROP TABLE IF EXISTS ") + prefix + m.table.name);
            for (const QString &sql : m.table.createStatements(prefix))
                m_system.ExecuteSql(sql);
        }
        for (const QJsonValue &v : m.rows) {
            const QJsonObject row = v.toObject();
            QStringList columns;
            std::vector<Variant> values;
            // Name and value are appended in the same pass, so they stay paired whatever order the
            // JSON object yields its keys in.
            for (auto it = row.begin(); it != row.end(); ++it) {
                columns.append(m.table.column(it.key())->name);
                values.push_back(VariantOfJson(it.value()));
            }
            // An empty object would give an INSERT with an empty column list, which is not valid
            // SQL.
            if (!columns.isEmpty())
                insertRow(m.table.name, columns, values, keep);
        }
    }

    const Variant db(files.database);
    insertRow(QStringLiteral("USERDATABASE"), {QStringLiteral("U_DATABASE"), QStringLiteral("U_VERSION")},
              {db, Variant(files.version)});
    // Runs after the rows are in, as an UPDATE needs a row to hit. A saved script whose database
    // has no row now changes nothing.
    for (const auto &[database, script] : scripts)
        m_system.ExecuteSql(QStringLiteral("UPDATE ") + prefix
                                + QStringLiteral("USERDATABASE SET DefaultScript=$1 WHERE U_DATABASE=$2"),
                            {script, database});
    // The lines of createValue are joined with a newline, the same character
    // CatalogueReader::Table splits at.
    for (const CatalogueTable &t : files.tables) {
        insertRow(QStringLiteral("USERTABLE"),
                  {QStringLiteral("U_DATABASE"), QStringLiteral("U_TABLE"), QStringLiteral("U_DESCRIPTION"),
                   QStringLiteral("U_CREATEVALUE")},
                  {db, Variant(t.name), Variant(t.description), Variant(t.createValue.join(u'\n'))});
        int order = 0;
        // Dropped columns are written too, with U_DROPPED set to 1, since CatalogueSync deletes a
        // column only when the catalogue says so. Numbering starts at 1 in each table and
        // preserves the column order for the reader.
        for (const CatalogueColumn &c : t.columns) {
            insertRow(QStringLiteral("USERFIELD"),
                      {QStringLiteral("U_DATABASE"), QStringLiteral("U_TABLE"), QStringLiteral("U_FIELD"),
                       QStringLiteral("U_ORDER"), QStringLiteral("U_TYPE"), QStringLiteral("U_SIZE"),
                       QStringLiteral("U_REQUIRED"), QStringLiteral("U_DEFAULT"), QStringLiteral("U_DROPPED"),
                       QStringLiteral("U_IDENTITY"), QStringLiteral("U_NOTNULL")},
                      {db, Variant(t.name), Variant(c.name), Variant(++order), Variant(c.type), Variant(c.size),
                       Variant(c.required ? 1 : 0), Variant(c.defaultValue), Variant(c.dropped ? 1 : 0),
                       Variant(c.identity ? 1 : 0), Variant(c.notNull ? 1 : 0)});
        }
        for (const CatalogueIndex &i : t.indexes) {
            insertRow(QStringLiteral("USERINDEX"), {QStringLiteral("U_DATABASE"), QStringLiteral("U_TABLE"), QStringLiteral("U_INDEX")},
                      {db, Variant(t.name), Variant(i.name)});
            // Counts afresh for each index: columns A and B get 1 and 2, which keeps their order
            // within the key.
            int item = 0;
            for (const QString &c : i.columns) {
                insertRow(QStringLiteral("USERINDEXITEM"),
                          {QStringLiteral("U_DATABASE"), QStringLiteral("U_TABLE"), QStringLiteral("U_INDEX"),
                           QStringLiteral("U_INDEXFIELD"), QStringLiteral("U_ORDER")},
                          {db, Variant(t.name), Variant(i.name), Variant(c), Variant(++item)});
            }
        }
    }
    // The text is stored as a template with its percent marks unfilled;
    // CatalogueRoutine::formattedText fills it in at installation.
    for (const CatalogueRoutine &r : files.procedures) {
        insertRow(QStringLiteral("USERPROCEDURE"),
                  {QStringLiteral("U_DATABASE"), QStringLiteral("U_PROCEDURENAME"), QStringLiteral("U_PROCEDUREVALUE")},
                  {db, Variant(r.name), Variant(r.text)});
    }
    for (const CatalogueRoutine &r : files.functions) {
        insertRow(QStringLiteral("USERFUNCTION"),
                  {QStringLiteral("U_DATABASE"), QStringLiteral("U_FUNCTIONNAME"), QStringLiteral("U_FUNCTIONVALUE")},
                  {db, Variant(r.name), Variant(r.text)});
    }
    // Comes after the table loop, so the tables it writes to exist, and before the commit, so a
    // failure here undoes the whole load.
    InsertShippedRows(files);
    transaction.commit();
}

int CatalogueLoader::InsertShippedRows(const CatalogueFiles &files)
{
    // Only masterShipped belongs to this schema; userShipped is meant for the user database and is
    // not written here.
    return ShippedRows::Write(m_system, m_schema + u'.', files.masterTableList(), files.masterShipped);
}

} // namespace quendix
