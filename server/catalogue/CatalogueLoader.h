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
    // True when the schema holds the catalogue (USERDATABASE exists).
    bool IsCatalogueLoaded();

private:
    void insertRow(const QString &table, const QStringList &columns, const std::vector<Variant> &values);

    DbConnection &m_system;
    const QString m_schema;
};

} // namespace quendix
