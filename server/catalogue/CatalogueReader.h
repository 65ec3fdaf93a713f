#pragma once

#include "server/catalogue/CatalogueRoutine.h"
#include "server/catalogue/CatalogueTable.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quendix {

class DbConnection;

// Reads the catalogue rows of one user database from the catalogue schema,
// through the system connection, and checks them before they become SQL.
class CatalogueReader final
{
public:
    CatalogueReader(DbConnection &system, QString schema, QString database);

    const QString &database() const { return m_database; }

    // USERDATABASE.U_VERSION; 0 when the database has no row; throws when
    // the value does not fit 16 bits.
    int CatalogueVersion();
    // The catalogue's tables, ordered by name.
    QStringList TableNames();
    // One table with its columns (in their order), indexes and U_CREATEVALUE
    // lines, validated. Throws the "no columns" / "no key" messages.
    CatalogueTable Table(const QString &table);
    QList<CatalogueRoutine> Procedures();
    QList<CatalogueRoutine> Functions();

private:
    QList<CatalogueRoutine> routines(const QString &table, const QString &nameColumn, const QString &textColumn);

    DbConnection &m_system;
    const QString m_schema;
    const QString m_database;
};

} // namespace quendix
