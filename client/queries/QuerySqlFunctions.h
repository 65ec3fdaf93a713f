#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

class QJSEngine;

namespace quendix {

// The functions a query's script blocks use to put condition values into
// SQL as literals, never as SQL text:
//   QuotedStr(v)      a string literal, quotes doubled
//   SqlNumber(v)      v checked to be one number
//   SqlNumbers(v)     v checked to be numbers separated by "," (for IN (...))
//   SqlLike(v)        a LIKE pattern matching v anywhere, "%", "_" and "\"
//                     standing for themselves, with its ESCAPE clause
//   SqlDate(d)        a timestamp literal of a date
// A value that is not a number fails the block with
// "对不起，查询条件的值“v”不是数字".
class QuerySqlFunctions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuerySqlFunctions)

public:
    explicit QuerySqlFunctions(QObject *Parent = nullptr);
    // Defines the functions as globals of Engine, calling Functions.
    static void Install(QJSEngine &Engine, QuerySqlFunctions &Functions);

    Q_INVOKABLE QString quoted(const QJSValue &Value);
    Q_INVOKABLE QString number(const QJSValue &Value);
    Q_INVOKABLE QString numbers(const QJSValue &Value);
    Q_INVOKABLE QString like(const QJSValue &Value);
    Q_INVOKABLE QString date(const QJSValue &Value);

    // The checks, for callers without a script.
    static QString NumberLiteral(const QString &Text);
    static QString NumberListLiteral(const QString &Text);
};

} // namespace quendix
