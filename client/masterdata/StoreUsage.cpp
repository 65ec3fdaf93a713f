/*
 * Finds out whether a store or location number is still referred to within a company. It first
 * asks the database which candidate columns exist, then builds a list of tests from the fixed
 * header columns and, for a location, the HW and HW1 columns found. The tests run one after
 * another until one finds a row.
 */
#include "client/masterdata/StoreUsage.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "foundation/ClientDataSet.h"

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace quendix {

namespace {

// The header columns naming a store, in the order they are tested.
const std::vector<std::pair<QString, QString>> &storeColumns()
{
    static const std::vector<std::pair<QString, QString>> columns{
        {QStringLiteral("BSCARGO"), QStringLiteral("STORENO")},
        {QStringLiteral("YKD_ORDER"), QStringLiteral("STORENO")},
        {QStringLiteral("YKD_ORDER"), QStringLiteral("STORENO2")},
        {QStringLiteral("FHD_ORDER"), QStringLiteral("STORENO1")},
        {QStringLiteral("FHD_ORDER"), QStringLiteral("STORENO2")},
        {QStringLiteral("TJD_ORDER"), QStringLiteral("STORENO")},
        {QStringLiteral("LSD_ORDER"), QStringLiteral("STORENO")},
        {QStringLiteral("PDD_ORDER"), QStringLiteral("STORENO")},
        {QStringLiteral("CURRENTS"), QStringLiteral("STORENO")},
        {QStringLiteral("ALLSTORE"), QStringLiteral("UP_NO")},
    };
    return columns;
}

} // namespace

bool StoreInUse(int CorpNo, int StoreNo, bool Location)
{
    // The document tables grow with the windows that write them; asking the
    // database which of the columns exist keeps the test from failing on a
    // missing one and takes in every table with locations on its lines.
    ClientDataSet columns;
    // Names are compared in lower case and returned in upper case, so they match the spelling in
    // storeColumns() however the database stores them. Tables without a CORPNO column are left out
    // because every test below also filters by company.
    OPEN_DATASET(columns,
                 QStringLiteral("SELECT upper(c.table_name) AS T, upper(c.column_name) AS C"
                                " FROM information_schema.columns c WHERE c.table_schema=current_schema()"
                                " AND lower(c.column_name) IN ('storeno','storeno1','storeno2','up_no','hw','hw1')"
                                " AND EXISTS (SELECT 1 FROM information_schema.columns k"
                                " WHERE k.table_schema=c.table_schema AND k.table_name=c.table_name"
                                " AND lower(k.column_name)='corpno')"
                                " ORDER BY 1, 2"),
                 -1);
    // Holds keys such as "YKD_ORDER.STORENO2", so that a column counts as present just for its own
    // table.
    QSet<QString> present;
    std::vector<std::pair<QString, QString>> lines;
    for (columns.First(); !columns.Eof(); columns.Next()) {
        const QString table = columns.FieldByName(u"T").AsString();
        const QString column = columns.FieldByName(u"C").AsString();
        present.insert(table + u'.' + column);
        // These columns are gathered from whichever table has them, so a new table with locations
        // needs no entry in storeColumns().
        if (column == QStringLiteral("HW") || column == QStringLiteral("HW1"))
            lines.emplace_back(table, column);
    }
    std::vector<std::pair<QString, QString>> tests;
    // Going through the fixed list, not the query result, keeps its order of testing.
    for (const auto &c : storeColumns())
        if (present.contains(c.first + u'.' + c.second))
            tests.push_back(c);
    // The location columns come last, after the header and stock columns.
    if (Location)
        tests.insert(tests.end(), lines.begin(), lines.end());
    // The values follow the column list: number first, then company. Each test is a lookup of its
    // own, at most ten for a store, and the first hit saves the rest.
    for (const auto &[table, column] : tests)
        if (GETVALUE_IS(table, column + QStringLiteral(";CORPNO"), {Variant(StoreNo), Variant(CorpNo)}))
            return true;
    // Also reached when none of the candidate columns exists, as there is then nothing to test.
    return false;
}

} // namespace quendix
