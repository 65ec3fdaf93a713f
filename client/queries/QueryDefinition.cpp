/*
 * Reads stored queries from three catalogue tables in master and turns their rows into plain
 * structs. Each load runs its own SELECT and hands the dataset to a row reader, which also serves
 * datasets that a caller already holds. The loads share one key filter, so header, columns and
 * conditions are taken under the same DLFS and query number.
 */
#include "client/queries/QueryDefinition.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

// A field the dataset lacks gives an empty text instead of an error, so a caller's dataset may
// carry fewer columns.
QString textOf(ClientDataSet &Rows, QStringView Name)
{
    Field *f = Rows.FindField(Name);
    return f ? f->AsString() : QString();
}

// A missing field and a NULL both become 0, so a flag compared with 1 then reads as off.
int intOf(ClientDataSet &Rows, QStringView Name)
{
    Field *f = Rows.FindField(Name);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// Both values are ints and need no quoting. The leading blank lets the clause follow a table name
// directly.
QString keyFilter(int QueryNo)
{
    return QStringLiteral(" WHERE DLFS=%1 AND QUERYNO=%2").arg(int(Session().PUB_Dlfs)).arg(QueryNo);
}

} // namespace

QueryDefinition LoadQueryHeader(int QueryNo)
{
    ClientDataSet rows;
    OPEN_DATASET(rows,
                 QStringLiteral("SELECT QUERYNAME,QUERYOPENGS,QUERYCHECKGS,QUERYSROT FROM master.USERQUERYS")
                     + keyFilter(QueryNo),
                 -1, true);
    if (rows.IsEmpty())
        throw Exception(QStringLiteral("对不起，查询%1不存在").arg(QueryNo));
    QueryDefinition d;
    d.QueryNo = QueryNo;
    ReadQueryHeader(rows, d);
    return d;
}

// QueryNo, Columns and Conditions stay as they were; LoadQueryHeader sets the number itself.
void ReadQueryHeader(ClientDataSet &Rows, QueryDefinition &Definition)
{
    Definition.Name = textOf(Rows, u"QUERYNAME");
    Definition.OpenScript = textOf(Rows, u"QUERYOPENGS");
    Definition.Template = textOf(Rows, u"QUERYCHECKGS");
    Definition.HeaderSort = intOf(Rows, u"QUERYSROT") == 1;
}

std::vector<QueryColumn> ReadQueryColumns(ClientDataSet &Rows)
{
    std::vector<QueryColumn> out;
    // This moves the dataset's cursor and leaves it at the end, which matters to a caller that
    // goes on using Rows.
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        QueryColumn c;
        // Trimmed because the name serves as a lookup key, as in WriteQueryWorkbook, where padding
        // could keep it from matching a field.
        c.FieldEn = textOf(Rows, u"FIELDEN").trimmed();
        c.FieldCn = textOf(Rows, u"FIELDCN");
        c.DisplayFormat = textOf(Rows, u"DISPLAYFORMAT");
        c.Sum = intOf(Rows, u"FIELDSUM") == 1;
        c.HasQx = intOf(Rows, u"HASQX") == 1;
        c.Width = intOf(Rows, u"FIELDWIDTH");
        c.ClickScript = textOf(Rows, u"DBCLICKGS");
        c.FieldType = intOf(Rows, u"FIELDTYPE");
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<QueryConditionRow> ReadQueryConditions(ClientDataSet &Rows)
{
    std::vector<QueryConditionRow> out;
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        QueryConditionRow c;
        c.Name = textOf(Rows, u"WHERE_NAME").trimmed();
        c.Type = intOf(Rows, u"WHERE_TYPE");
        c.Caption = textOf(Rows, u"WHERE_CN");
        c.ReadOnly = intOf(Rows, u"WHERE_READONLY") == 1;
        c.Hint = textOf(Rows, u"WHERE_HINT");
        c.Width = intOf(Rows, u"WHERE_WIDTH");
        c.Prop = textOf(Rows, u"WHEREPROP");
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<QueryColumn> LoadQueryColumns(int QueryNo)
{
    ClientDataSet rows;
    OPEN_DATASET(rows,
                 QStringLiteral("SELECT * FROM master.USERQUERYFIELD") + keyFilter(QueryNo)
                     + QStringLiteral(" ORDER BY FIELDINDEX"),
                 -1, true);
    return ReadQueryColumns(rows);
}

std::vector<QueryConditionRow> LoadQueryConditions(int QueryNo)
{
    ClientDataSet rows;
    OPEN_DATASET(rows,
                 QStringLiteral("SELECT WHERE_NAME,WHERE_TYPE,WHERE_CN,WHERE_READONLY,WHERE_HINT,WHERE_WIDTH,WHEREPROP "
                                "FROM master.USERQUERYWHERE")
                     + keyFilter(QueryNo) + QStringLiteral(" ORDER BY WHERE_INDEX"),
                 -1, true);
    return ReadQueryConditions(rows);
}

// The header comes first, so an unknown number throws before the other two statements run.
QueryDefinition LoadQueryDefinition(int QueryNo)
{
    QueryDefinition d = LoadQueryHeader(QueryNo);
    d.Columns = LoadQueryColumns(QueryNo);
    d.Conditions = LoadQueryConditions(QueryNo);
    return d;
}

} // namespace quendix
