/*
 * Turns the text of an expression into a parameterless function in the script's engine on first
 * use and calls that function for the result, so later uses skip compiling. Both steps run without
 * showing errors: a failure comes back as ErrorMsg with a Null Value.
 */
#include "client/scripting/TQOV_ExpressionCache.h"

#include "client/scripting/ScriptValues.h"
#include "client/scripting/TQovScript.h"

namespace quendix {

TQOV_ExpressionCache::TQOV_ExpressionCache(TQovScript &Script)
    : m_script(Script)
{
}

void TQOV_ExpressionCache::Evaluate(const QString &Expression, QString &ErrorMsg, Variant &Value)
{
    ErrorMsg.clear();
    const QString key = Expression.toLower();
    QString function = m_functions.value(key);
    if (function.isEmpty()) {
        const QString name = QStringLiteral("fr3f") + QString::number(m_functions.size());
        // The line break keeps a trailing comment of the expression inside.
        if (!m_script.EvaluateQuiet(QStringLiteral("function ") + name + QStringLiteral("() { return (") + Expression
                                        + QStringLiteral("\n); }"),
                                    m_script.Name())) {
            // A failed compile is not counted, so the next new expression takes the same name.
            // Whatever the failed text may have defined under it is removed first.
            m_script.Engine().globalObject().deleteProperty(name);
            ErrorMsg = QStringLiteral("运算式错误 '") + Expression + QStringLiteral("': ") + m_script.LastError();
            Value = Variant::null();
            return;
        }
        m_functions.insert(key, name);
        function = name;
    }
    QJSValue result;
    // A failure while running leaves the function stored, so the next use calls it again without
    // compiling.
    if (!m_script.Call(function, {}, &result, false)) {
        ErrorMsg = QStringLiteral("运算式错误 '") + Expression + QStringLiteral("': ") + m_script.LastError();
        Value = Variant::null();
        return;
    }
    Value = ToVariant(result);
}

} // namespace quendix
