#pragma once

#include "foundation/Variant.h"

#include <QHash>
#include <QString>

namespace quendix {

class TQovScript;

// Expressions compiled once per text (ignoring case) into functions of one
// script and called again for later uses: the "[expression]" blocks of
// goods-code formulas and stored queries. The expressions see the script's
// variables, objects and functions.
class TQOV_ExpressionCache final
{
public:
    explicit TQOV_ExpressionCache(TQovScript &Script);
    TQOV_ExpressionCache(const TQOV_ExpressionCache &) = delete;
    TQOV_ExpressionCache &operator=(const TQOV_ExpressionCache &) = delete;

    // The syntax name kept with the script; every syntax runs as ECMAScript.
    QString ScriptLanguage = QStringLiteral("JScript");

    // ErrorMsg is empty on success; else "运算式错误 '<expression>': " and
    // the engine's message, and Value is Null.
    void Evaluate(const QString &Expression, QString &ErrorMsg, Variant &Value);
    int Count() const { return static_cast<int>(m_functions.size()); }

private:
    TQovScript &m_script;
    QHash<QString, QString> m_functions; // lower-cased expression -> function name
};

} // namespace quendix
