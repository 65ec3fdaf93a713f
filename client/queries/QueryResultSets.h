#pragma once

#include "client/queries/QueryDefinition.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quendix {

class ClientDataSet;

// One size system: its name and size codes in order.
struct SizeLayer {
    QString Name;
    QStringList Sizes;
};

// The size layers of the database (CM_C_ORDER / CM_C_ITEM); with MultiLayer
// false, or without layers, the one layer "0层" of the sizes of VQ_SET.
std::vector<SizeLayer> LoadSizeLayers(bool MultiLayer);

// How the size grid is spread: the size column, and optionally a key column
// whose values become columns holding the data column.
struct SizeGridChoice {
    QString SizeColumn;
    QString CrossColumn; // empty: no cross display
    QString DataColumn;
};

// What the size grid's headers need: per column of the grid (in field order)
// its captions from the top band down, and the spread parts.
struct SizeGridShape {
    QString GoodsColumn;
    QString SizeColumn; // empty: none chosen
    QString CrossColumn;
    QStringList CrossValues; // in order of first appearance
    int SizeCount = 0; // the largest layer
    std::vector<SizeLayer> Layers;
};

// Progress of a build, 0..100.
using ResultProgress = std::function<void(int Percent)>;

// The rows of a query result grouped by its goods columns (style part) and
// key columns, with the summed columns added up (the 数据 view). Rows gets
// Items's fields; its index "GroupIndex" orders the groups.
void BuildGroupedRows(ClientDataSet &Items, const std::vector<QueryColumn> &Columns, ClientDataSet &Rows,
                      const ResultProgress &Progress = {});

// The size grid of a result (the 二维 view): one row per style, colour and
// key, the size column spread over DTL_CM0.. by the sizes' positions in
// the layers, the data column over DTL_JX0.. by the cross values. Fails
// with "对不起，没有服装列（款号）" without a goods column.
SizeGridShape BuildSizeGridRows(ClientDataSet &Items, const std::vector<QueryColumn> &Columns,
                                const SizeGridChoice &Choice, const std::vector<SizeLayer> &Layers, ClientDataSet &Rows,
                                const ResultProgress &Progress = {});

} // namespace quendix
