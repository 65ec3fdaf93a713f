#pragma once

#include "client/queries/QueryConditions.h"
#include "client/queries/QueryDefinition.h"
#include "client/queries/QuerySqlFunctions.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quendix {

class TQOV_ExpressionCache;
class TQovScript;

// Turns a stored query's SQL text into the statement sent to the server,
// without any window.
//
// How to call it (a logged-on transport is needed: it reads the catalogue):
//     QueryTextExpander q(2110, {QStringLiteral("StoreNo_Value.Bak_Text=3"),
//                                QStringLiteral("OrderDate=MAX")});
//     const QString sql = q.Expand();   // throws Exception with the error
//     OPEN_READONLY_DATASET(rows, sql); // or q.Open(rows)
// The parameters are those of the query window's open operation
// (N_VALUE.Text, N_VALUE.Bak_Text, N_VALUE.ItemIndex, N_VALUE1.DateTime,
// N_VALUE2.DateTime, N_VALUE.DateTime, N=ALL/MAX/MIN). The conditions start
// from their defaults and take these presets; Conditions() may change them
// before Expand.
//
// The template's macros:
//  - "<% script %>": a script block; the text it leaves in RESULT is SQL and
//    goes in as it is. Values go into it through QuotedStr, SqlNumber,
//    SqlNumbers, SqlLike and SqlDate (QuerySqlFunctions) or the library's
//    GET_LIKE_VALUE and GET_NUBER_VALUE, never by joining texts.
//  - "<[ expression ]>": the value goes in as an SQL literal: a text
//    quoted, a number as a number, a date as a timestamp, nothing as NULL.
// Every block is expanded before the first expression; marks do not nest.
// Scripts see each condition value under its control's name, N_VALUE,
// N_VALUE1, N_VALUE2 (also N_Value, N_Value1 ..., with N as WHERE_NAME
// spells it, and all in upper or lower case; script names are
// case-sensitive), with Text, Bak_Text, DateTime, ItemIndex and Items (also
// TEXT, BAK_TEXT ...), and the functions of the query's open script.
//
// A user without system right 4 (查询非本公司数据) queries the login
// company only: its company conditions are fixed to it (QueryConditions::
// FixCompany), again before each expansion.
class QueryTextExpander final
{
public:
    // Reads the query from the catalogue, builds its conditions, applies
    // Parameters and runs its open script (an error of the script is kept
    // in OpenScriptError, as the window shows it and goes on).
    QueryTextExpander(int QueryNo, const QStringList &Parameters);
    // The same for a definition the caller has; RunOpenScript false leaves
    // the open script to the caller (the window adds its objects first).
    QueryTextExpander(QueryDefinition Definition, const QStringList &Parameters, bool RunOpenScript = true);
    ~QueryTextExpander();
    QueryTextExpander(const QueryTextExpander &) = delete;
    QueryTextExpander &operator=(const QueryTextExpander &) = delete;

    const QueryDefinition &Definition() const { return m_definition; }
    QueryConditions &Conditions() { return m_conditions; }
    TQovScript &Script() { return *m_script; }
    TQOV_ExpressionCache &Cache() { return *m_cache; }

    // Runs the open script once; false after an error (OpenScriptError).
    bool RunOpenScript();
    const QString &OpenScriptError() const { return m_openError; }

    // The query's statement for the present condition values.
    QString Expand();
    // Any template.
    QString ExpandMacros(const QString &Template);
    // Expand, then every row of the statement into Rows, read-only.
    void Open(ClientDataSet &Rows);

private:
    void build(const QStringList &Parameters, bool RunOpenScript);
    void fixCompany();
    QString runBlock(const QString &Content);
    QString expressionLiteral(const QString &Expression);

    QueryDefinition m_definition;
    QueryConditions m_conditions;
    std::unique_ptr<TQovScript> m_script;
    std::unique_ptr<TQOV_ExpressionCache> m_cache;
    QuerySqlFunctions m_sql;
    bool m_openRan = false;
    bool m_companyFixed = false;
    QString m_openError;
};

} // namespace quendix
