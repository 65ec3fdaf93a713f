#pragma once

#include "server/catalogue/CatalogueRoutine.h"
#include "server/catalogue/CatalogueTable.h"
#include "server/catalogue/ShippedRows.h"

#include <QJsonArray>
#include <QList>
#include <QString>

namespace quendix {

// The catalogue as delivered: the data files of the catalogue folder, read
// and checked. See catalogue/README.md for the format.
class CatalogueFiles
{
public:
    struct MasterTable {
        CatalogueTable table;
        QJsonArray rows; // objects: column name -> value
    };

    // The folder holding the catalogue: $QUENDIX_CATALOGUE_DIR, else
    // <program folder>/../share/quendix/catalogue, else the build tree's
    // copy. Throws when none of them holds catalogue.json.
    static QString FindCatalogueFolder();

    // Reads and validates every file; throws naming the file at fault.
    static CatalogueFiles Read(const QString &folder);

    QString database; // the user database these rows describe
    int version = 0; // USERDATABASE.U_VERSION
    QList<MasterTable> masterTables;
    // Business tables; their initial rows are already INSERT statements in
    // createValue.
    QList<CatalogueTable> tables;
    QList<CatalogueRoutine> procedures;
    QList<CatalogueRoutine> functions;
    // Rows every database gets when it lacks them (ShippedRows): the stored
    // queries of queries/ for the catalogue schema, the "shipped" rows of
    // the business tables for the user database (which also has them from
    // its creation).
    QList<ShippedRowGroup> masterShipped;
    QList<ShippedRowGroup> userShipped;

    // The catalogue tables, as ShippedRows wants them.
    QList<CatalogueTable> masterTableList() const;
};

} // namespace quendix
