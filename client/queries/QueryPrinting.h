#pragma once

#include "client/queries/QueryConditions.h"
#include "client/queries/QueryDefinition.h"

#include <QString>

#include <vector>

class QTableView;

namespace quendix {

class ClientDataSet;

// What a query window prints: the rows of the current view (or the result
// for the stored formats), the columns that may leave the window, the
// title and the conditions.
struct QueryPrintRequest {
    int queryNo = 0;
    QString title;
    QString summary; // the conditions, "caption：value" parts joined by ";"
    bool formats = false; // the stored formats ("默认打印管理器"), else the grid as shown
    ClientDataSet *rows = nullptr;
    std::vector<QueryColumn> columns;
    const QueryConditions *conditions = nullptr;
    QTableView *grid = nullptr;
};

// The dataset "QueryWhere" of the conditions as the stored formats see it:
// two fields per condition (date ranges: both dates; lists and edits: the
// text and the value behind it; a date: one), one row.
void BuildConditionRows(const QueryConditions &Conditions, ClientDataSet &Rows);

// Prints through the shell's print hook (stored formats) or as a preview of
// the grid's rows; fails with "对不起，打印功能不可用" without the hook.
void PrintQuery(const QueryPrintRequest &Request);

} // namespace quendix
