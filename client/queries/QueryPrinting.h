#pragma once

#include "client/queries/QueryConditions.h"
#include "client/queries/QueryDefinition.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace quendix {

class ClientDataSet;

// A view as shown, for printing: the shown columns' captions, the rows in
// the order shown (group rows as one text, group footers), the footer.
struct QueryPrintTable {
    struct Row {
        bool group = false; // cells[0] spans the row
        bool footer = false; // a group footer
        QStringList cells;
    };
    QStringList captions;
    std::vector<Row> rows;
    QStringList footer; // empty: none
};

// What a query window prints. Stored formats ("默认打印管理器") get the
// conditions as "QueryWhere" and the window's datasets under their
// component names; the grid path ("界面打印管理器") prints the view as shown,
// or the chart of a chart page.
struct QueryPrintRequest {
    int queryNo = 0;
    QString title;
    QString summary; // the conditions, "caption：value" parts joined by ";"
    bool formats = false;
    std::vector<std::pair<QString, ClientDataSet *>> dataSets;
    const QueryConditions *conditions = nullptr;
    QueryPrintTable table;
    QString filter; // the result filter in words, printed when not empty
    QWidget *chart = nullptr;
    QWidget *parent = nullptr;
    // Shows how far the pages of the table are built ("正在整理打印数据...N%"),
    // then an empty text when they are.
    std::function<void(const QString &Text)> progress;
};

// The dataset "QueryWhere" of the conditions as the stored formats see it:
// two fields per condition (date ranges: both dates; lists and edits: the
// text and the value behind it; a date: one), one row.
void BuildConditionRows(const QueryConditions &Conditions, ClientDataSet &Rows);

// Prints through the shell's print hook (stored formats) or as a modal
// preview of the table or chart; fails with "对不起，打印功能不可用" without
// the hook. Each page of the table carries the title at its head and the
// maker and date at its foot; the summary heads the first page and the
// column titles every page.
void PrintQuery(const QueryPrintRequest &Request);

} // namespace quendix
