#pragma once

#include <QString>

#include <vector>

namespace quendix {

class ClientDataSet;

// One result column of a stored query (a USERQUERYFIELD row).
struct QueryColumn {
    QString FieldEn; // field name in the result
    QString FieldCn; // caption
    QString DisplayFormat;
    bool Sum = false;
    bool HasQx = false; // cost column: hidden from users without right (-1, 1)
    int Width = 0;
    QString ClickScript;
    int FieldType = 0; // 0 plain, 1 goods ID, 2 key, 3 size quantity, 4 running balance
};

// One condition of a stored query (a USERQUERYWHERE row).
struct QueryConditionRow {
    QString Name;
    int Type = 0; // 0 text, 1 date range, 2 one date, 3 list
    QString Caption;
    bool ReadOnly = false;
    QString Hint;
    int Width = 0;
    QString Prop; // name=value lines
};

// A stored query as the catalogue holds it.
struct QueryDefinition {
    int QueryNo = 0;
    QString Name;
    QString OpenScript; // run once when the window is built
    QString Template; // the SQL text with its macros
    bool HeaderSort = false;
    std::vector<QueryColumn> Columns; // in FIELDINDEX order
    std::vector<QueryConditionRow> Conditions; // in WHERE_INDEX order
};

// The header row of QueryNo from the catalogue (system database); fails with
// "对不起，查询<n>不存在" when there is none. Columns and conditions are
// left empty.
QueryDefinition LoadQueryHeader(int QueryNo);
// The header read from the current row of Rows (QUERYNAME, QUERYOPENGS,
// QUERYCHECKGS, QUERYSROT).
void ReadQueryHeader(ClientDataSet &Rows, QueryDefinition &Definition);
// Column and condition rows of the query from the catalogue.
std::vector<QueryColumn> LoadQueryColumns(int QueryNo);
std::vector<QueryConditionRow> LoadQueryConditions(int QueryNo);
// The same from datasets a caller holds (all their rows, in their order).
std::vector<QueryColumn> ReadQueryColumns(ClientDataSet &Rows);
std::vector<QueryConditionRow> ReadQueryConditions(ClientDataSet &Rows);
// Header, columns and conditions of QueryNo from the catalogue.
QueryDefinition LoadQueryDefinition(int QueryNo);

} // namespace quendix
