/*
 * Gives query scripts global functions that turn condition values into checked or quoted SQL
 * literals. Install wraps the invokable methods of one shared object; each reads its argument, and
 * the text, LIKE and date results come back fenced, so that QueryTextExpander does not scan them
 * for macros. The static number checks throw Exception, which the invokable methods turn into
 * script errors.
 */
#include "client/queries/QuerySqlFunctions.h"

#include "client/scripting/ScriptConditions.h"
#include "client/scripting/ScriptValues.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QJSEngine>

namespace quendix {

namespace {

// Undefined and null become empty text, not the words "undefined" or "null".
QString textOf(const QJSValue &Value)
{
    // A literal made by another of these functions comes in as its text.
    return Value.isUndefined() || Value.isNull() ? QString() : Unfenced(Value.toString());
}

} // namespace

QuerySqlFunctions::QuerySqlFunctions(QObject *Parent)
    : QObject(Parent)
{
}

void QuerySqlFunctions::Install(QJSEngine &Engine, QuerySqlFunctions &Functions)
{
    // Without this the engine may take ownership of a parentless object and its garbage collector
    // delete it; Functions belongs to the caller and must outlive the scripts' use of it.
    QJSEngine::setObjectOwnership(&Functions, QJSEngine::CppOwnership);
    QJSValue global = Engine.globalObject();
    global.setProperty(QStringLiteral("__qovQuerySql"), Engine.newQObject(&Functions));
    const QJSValue result = Engine.evaluate(QStringLiteral("(function(g){var q=g.__qovQuerySql;"
                                                           "g.QuotedStr=function(v){return q.quoted(v);};"
                                                           "g.SqlNumber=function(v){return q.number(v);};"
                                                           "g.SqlNumbers=function(v){return q.numbers(v);};"
                                                           "g.SqlLike=function(v){return q.like(v);};"
                                                           "g.SqlDate=function(v){return q.date(v);};"
                                                           "})(this);"));
    if (result.isError())
        throw Exception(result.toString());
}

QString QuerySqlFunctions::NumberLiteral(const QString &Text)
{
    const QString t = Text.trimmed();
    if (!IsNumeric(t))
        throw Exception(QStringLiteral("对不起，查询条件的值“%1”不是数字").arg(Text));
    return t;
}

// Each part is checked and trimmed by itself, so "1, 2" gives "1,2" and an error names only the
// part that failed.
QString QuerySqlFunctions::NumberListLiteral(const QString &Text)
{
    QStringList parts;
    for (const QString &p : Text.split(u','))
        parts.append(NumberLiteral(p));
    return parts.join(u',');
}

QString QuerySqlFunctions::quoted(const QJSValue &Value)
{
    return FenceLiteral(QuoteSqlString(textOf(Value)));
}

QString QuerySqlFunctions::number(const QJSValue &Value)
{
    try {
        return NumberLiteral(textOf(Value));
    } catch (const Exception &e) {
        // A C++ exception must not pass through the script engine, so it is raised as a script
        // error; the empty return value is then ignored.
        qjsEngine(this)->throwError(e.message());
        return {};
    }
}

QString QuerySqlFunctions::numbers(const QJSValue &Value)
{
    try {
        return NumberListLiteral(textOf(Value));
    } catch (const Exception &e) {
        qjsEngine(this)->throwError(e.message());
        return {};
    }
}

QString QuerySqlFunctions::like(const QJSValue &Value)
{
    return FenceLiteral(QuoteLikePattern(textOf(Value), LikeMatch::Contains));
}

QString QuerySqlFunctions::date(const QJSValue &Value)
{
    const Variant v = ToVariant(Value);
    // Only a value that ToVariant yields as a date is accepted; other types are refused, not
    // parsed.
    if (v.baseType() != varDate) {
        qjsEngine(this)->throwError(QStringLiteral("对不起，“%1”不是日期").arg(textOf(Value)));
        return {};
    }
    return FenceLiteral(VarToSqlVar(v));
}

} // namespace quendix
