#include "client/queries/QueryTextExpander.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/scripting/ScriptConditions.h"
#include "client/scripting/ScriptValues.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/RightsChecks.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QJSEngine>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

const QString BlockFunction = QStringLiteral("__qovQueryBlock");

} // namespace

QueryTextExpander::QueryTextExpander(int QueryNo, const QStringList &Parameters)
    : m_definition(LoadQueryDefinition(QueryNo))
{
    build(Parameters, true);
}

QueryTextExpander::QueryTextExpander(QueryDefinition Definition, const QStringList &Parameters, bool RunOpenScript)
    : m_definition(std::move(Definition))
{
    build(Parameters, RunOpenScript);
}

QueryTextExpander::~QueryTextExpander() = default;

void QueryTextExpander::build(const QStringList &Parameters, bool Run)
{
    // The query's scripts run under whoever opens it: they read, and may
    // open other queries, but write nothing.
    m_script = std::make_unique<TQovScript>(QStringLiteral("查询%1").arg(m_definition.QueryNo), m_definition.OpenScript,
                                            ScriptAccess::ReadOnlyOpensQueries);
    m_cache = std::make_unique<TQOV_ExpressionCache>(*m_script);
    m_cache->ScriptLanguage = QStringLiteral("PascalScript");
    QuerySqlFunctions::Install(m_script->Engine(), m_sql);
    // The conditions' expressions and list functions see the global script.
    const QString global = GlobalScript();
    if (!global.trimmed().isEmpty() && !m_script->EvaluateQuiet(global, QStringLiteral("GlobalScript")))
        throw Exception(m_script->LastError());
    const auto evaluate = [this](const QString &Expression) {
        QString error;
        Variant value;
        m_cache->Evaluate(Expression, error, value);
        if (!error.isEmpty())
            throw Exception(error);
        return value;
    };
    const auto create = [this](const QString &Function, QueryConditionValue &List) {
        QJSEngine &engine = m_script->Engine();
        QJSEngine::setObjectOwnership(&List, QJSEngine::CppOwnership);
        if (!m_script->Call(Function, {engine.newQObject(&List)}, nullptr, false))
            throw Exception(m_script->LastError());
    };
    m_conditions.Build(m_definition.Conditions, evaluate, create, ClientNow());
    m_conditions.ApplyParameters(Parameters);
    m_companyFixed = !GET_HASQX(-1, 4);
    fixCompany();
    for (QueryConditionValue *v : m_conditions.AllValues()) {
        const QString name = v->objectName();
        QStringList aliases{name.toUpper(), name.toLower()};
        // N_Value: the spelling of the program's own callers, N as written.
        const qsizetype cut = name.lastIndexOf(QStringLiteral("_VALUE"));
        if (cut > 0)
            aliases.append(name.left(cut) + QStringLiteral("_Value") + name.mid(cut + 6));
        aliases.removeAll(name);
        m_script->AddObject(name, v, aliases);
    }
    if (Run)
        RunOpenScript();
}

void QueryTextExpander::fixCompany()
{
    if (!m_companyFixed)
        return;
    const int corp = Session().PUB_CORPNO;
    m_conditions.FixCompany(
        QString::number(corp),
        GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"), {Variant(corp)})
            .toString());
}

bool QueryTextExpander::RunOpenScript()
{
    if (m_openRan)
        return m_openError.isEmpty();
    m_openRan = true;
    if (m_definition.OpenScript.trimmed().isEmpty())
        return true;
    // Shown as "position:unit: message" (without a unit "position:message").
    if (!m_script->EvaluateQuiet(m_definition.OpenScript, m_script->Name())) {
        const TQovScript &s = *m_script;
        if (s.LastErrorMessage().isEmpty())
            m_openError = s.LastError();
        else if (s.LastErrorUnit().isEmpty())
            m_openError = QString::number(s.LastErrorLine()) + u':' + s.LastErrorMessage();
        else
            m_openError = QString::number(s.LastErrorLine()) + u':' + s.LastErrorUnit() + QStringLiteral(": ")
                + s.LastErrorMessage();
    }
    return m_openError.isEmpty();
}

QString QueryTextExpander::runBlock(const QString &Content)
{
    // The block's own declarations end with it, as a script of its own would.
    const QString source = QStringLiteral("function ") + BlockFunction
        + QStringLiteral("(){var RESULT='';var Result;\n") + Content
        + QStringLiteral("\n;return Result!==undefined?String(Result):String(RESULT);}");
    QJSValue global = m_script->Engine().globalObject();
    if (!m_script->EvaluateQuiet(source, m_script->Name() + QStringLiteral("查询公式")))
        throw Exception(m_script->LastError());
    QJSValue result;
    const bool ok = m_script->Call(BlockFunction, {}, &result, false);
    global.deleteProperty(BlockFunction);
    if (!ok)
        throw Exception(m_script->LastError());
    return result.toString();
}

QString QueryTextExpander::expressionLiteral(const QString &Expression)
{
    QString error;
    Variant value;
    m_cache->Evaluate(Expression, error, value);
    if (!error.isEmpty())
        throw Exception(error);
    if (value.baseType() == varBoolean)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return VarToSqlVar(value);
}

namespace {

// A text being expanded: which characters are the template's own (or a
// script's own output), which an inserted value. Only own characters are
// scanned for marks, so a value never becomes a macro.
class ExpandingText
{
public:
    explicit ExpandingText(const QString &Template)
        : m_text(Template)
        , m_own(size_t(Template.size()), true)
    {
    }
    const QString &text() const { return m_text; }
    qsizetype find(const QString &Mark) const
    {
        for (qsizetype at = m_text.indexOf(Mark); at >= 0; at = m_text.indexOf(Mark, at + 1)) {
            bool own = true;
            for (qsizetype k = at; k < at + Mark.size(); ++k)
                own = own && m_own[size_t(k)];
            if (own)
                return at;
        }
        return -1;
    }
    // Characters From..From+Count become Value; fenced parts of it (and
    // all of it when Scanned is false) are values.
    void replace(qsizetype From, qsizetype Count, const QString &Value, bool Scanned)
    {
        QString plain;
        std::vector<bool> own;
        int depth = 0;
        for (const QChar c : Value) {
            if (c == QChar(LiteralFenceOpen)) {
                ++depth;
            } else if (c == QChar(LiteralFenceClose)) {
                depth = std::max(0, depth - 1);
            } else {
                plain.append(c);
                own.push_back(Scanned && depth == 0);
            }
        }
        m_text.replace(From, Count, plain);
        m_own.erase(m_own.begin() + From, m_own.begin() + From + Count);
        m_own.insert(m_own.begin() + From, own.begin(), own.end());
    }

private:
    QString m_text;
    std::vector<bool> m_own;
};

} // namespace

QString QueryTextExpander::ExpandMacros(const QString &Template)
{
    ExpandingText text(Template);
    // Each block is found by the first opening and the first closing mark
    // of the text. What a script writes of its own is scanned again; the
    // literals it made of values and the values of expressions are not.
    const LiteralFencing fencing;
    const auto expand = [&text](const QString &Open, const QString &Close, bool Scanned, const auto &Replace) {
        for (;;) {
            const qsizetype i = text.find(Open);
            const qsizetype j = text.find(Close);
            if (i < 0 || j < i + Open.size())
                return;
            const QString content = text.text().mid(i + Open.size(), j - i - Open.size());
            text.replace(i, j + Close.size() - i, Replace(content), Scanned);
        }
    };
    expand(QStringLiteral("<%"), QStringLiteral("%>"), true, [this](const QString &c) { return runBlock(c); });
    expand(QStringLiteral("<["), QStringLiteral("]>"), false,
           [this](const QString &c) { return expressionLiteral(c); });
    return text.text();
}

QString QueryTextExpander::Expand()
{
    fixCompany();
    return ExpandMacros(m_definition.Template);
}

void QueryTextExpander::Open(ClientDataSet &Rows)
{
    OPEN_READONLY_DATASET(Rows, Expand());
}

} // namespace quendix
