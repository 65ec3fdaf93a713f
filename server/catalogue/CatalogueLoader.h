#pragma once

#include "foundation/Variant.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quendix {

class CatalogueFiles;
class DbConnection;

// Writes the delivered catalogue into the catalogue schema of the private
// cluster: the catalogue tables as real tables, and as their rows the
// business tables, columns, indexes, procedures and functions.
class CatalogueLoader final
{
public:
    // `schema` is "master" in the server; tests use one of their own.
    CatalogueLoader(DbConnection &system, QString schema = QStringLiteral("master"));

    // Replaces the catalogue tables of the schema, in one transaction.
    void LoadCatalogue(const CatalogueFiles &files);
    // Brings a loaded catalogue up to `files`, in one transaction: the
    // tables that describe the user database are replaced; the others
    // (stored queries, print formats: rows that users edit) keep their
    // rows, get the columns they lack and the delivered rows whose keys
    // they do not hold yet.
    void UpgradeCatalogue(const CatalogueFiles &files);
    // Writes the shipped rows (the stored queries, the print formats that
    // name earlier versions) that the schema lacks, and replaces the stored
    // rows still equal to an earlier version (ShippedRows); LoadCatalogue and
    // UpgradeCatalogue do it too. Answers how many groups were written.
    int InsertShippedRows(const CatalogueFiles &files);
    // True when the schema holds the catalogue (USERDATABASE exists).
    bool IsCatalogueLoaded();
    // USERDATABASE.U_VERSION of `database`; 0 when it has no row.
    int LoadedVersion(const QString &database);

private:
    void load(const CatalogueFiles &files, bool keepEditedRows);
    void insertRow(const QString &table, const QStringList &columns, const std::vector<Variant> &values,
                   bool skipExisting = false);

    DbConnection &m_system;
    const QString m_schema;
};

} // namespace quendix
