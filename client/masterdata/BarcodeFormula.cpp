/*
 * Builds barcode text for a style, colour and size in two ways, and keeps the formula that says
 * how. ApplyBarcodeTemplate fills in plain @ placeholders, while EvaluateCustomFormula copies
 * literal text and passes each bracketed part to an evaluator, here one that runs scripts. The
 * current formula sits in one store shared by the process under a mutex. The saved settings are
 * separate from it: storing a formula does not make it current, nor the other way round.
 */
#include "client/masterdata/BarcodeFormula.h"

#include "client/core/SessionValues.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QJSEngine>
#include <QJSValue>
#include <QMutex>
#include <QMutexLocker>

namespace quendix {

namespace {

const QString kFormulaKey = QStringLiteral("服装条码生成格式");
const QString kCustomKey = QStringLiteral("自定义条码公式");
// Six ordinary characters, not control characters: they stand for a line break so that a custom
// formula is saved as a single line.
const QString kLineBreak = QStringLiteral("#13#10");

struct FormulaStore {
    QMutex lock;
    QString formula;
};

FormulaStore &store()
{
    // Built on the first call, and C++ guarantees that this happens once even when several threads
    // arrive together. The mutex covers the later access to formula.
    static FormulaStore s;
    return s;
}

int section()
{
    return Session().PUB_Dlfs;
}

// What a custom formula's scripts may call.
// The expressions run on the script library: BsItem is a one-row dataset of
// the style code, 颜色 and 尺码 are variables, GETVALUE is the library's.
class ScriptBarcodeEvaluator final : public BarcodeExpressionEvaluator
{
public:
    ScriptBarcodeEvaluator()
        : m_script(QStringLiteral("条码公式"), QString())
        , m_cache(m_script)
    {
        m_item.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftString, 60});
        m_item.CreateDataSet();
        // One row is posted up front, so that Evaluate has a row to edit and need not add one for
        // each barcode.
        m_item.Append();
        m_item.Post();
        m_script.AddDataSet(QStringLiteral("BsItem"), m_item, {QStringLiteral("BSITEM")});
    }

    // The style row and both variables are set again on each call, because one evaluator can serve
    // many items and a script would otherwise see the previous item's values. A script error
    // becomes an exception that quotes the expression; a null or empty result becomes an empty
    // string.
    QString Evaluate(const QString &Expression, const BarcodeItem &Item) override
    {
        m_item.Edit();
        m_item.FieldByName(u"ID").SetAsString(Item.style);
        m_item.Post();
        QJSValue global = m_script.Engine().globalObject();
        global.setProperty(QStringLiteral("颜色"), Item.colour);
        global.setProperty(QStringLiteral("尺码"), Item.size);
        QString error;
        Variant value;
        m_cache.Evaluate(Expression, error, value);
        if (!error.isEmpty())
            throw Exception(QStringLiteral("条码公式“") + Expression + QStringLiteral("”有错：") + error);
        return value.isNullOrEmpty() ? QString() : value.toString();
    }

private:
    // The order of these members matters: m_cache is constructed from m_script, and destruction in
    // reverse order removes both before the dataset that was registered with the script.
    ClientDataSet m_item;
    TQovScript m_script;
    TQOV_ExpressionCache m_cache;
};

} // namespace

QStringList BarcodeFormulaChoices()
{
    return {
        QStringLiteral("@款号/@尺码代码"),
        QStringLiteral("@款号/@尺码代码/@颜色代码"),
        QStringLiteral("@款号/@尺码名"),
        QStringLiteral("@款号/@尺码名/@颜色名"),
        QStringLiteral("@款号/@颜色代码"),
        QStringLiteral("@款号/@颜色代码/@尺码代码"),
        QStringLiteral("@款号/@颜色名"),
        QStringLiteral("@款号/@颜色名/@尺码名"),
        QStringLiteral("@款号@尺码代码"),
        QStringLiteral("@款号@尺码代码@颜色代码"),
        QStringLiteral("@款号@尺码名"),
        QStringLiteral("@款号@尺码名@颜色名"),
        QStringLiteral("@款号@颜色代码"),
        QStringLiteral("@款号@颜色代码@尺码代码"),
        QStringLiteral("@款号@颜色名"),
        QStringLiteral("@款号@颜色名@尺码名"),
        CustomFormulaChoice(),
    };
}

QString CustomFormulaChoice()
{
    return QStringLiteral("自定义");
}

// Pairs captions with formula text for EvaluateCustomFormula. For style K1 and size XL, the split
// form of both gives K1/XL, the slash being literal text between two expressions, while the joined
// form gives K1XL, put together inside one expression.
const std::vector<BarcodeFormulaExample> &BarcodeFormulaExamples()
{
    static const std::vector<BarcodeFormulaExample> examples = [] {
        const QString id = QStringLiteral("BsItem.FieldByName('Id').AsString");
        const QString colourCode = QStringLiteral("GETVALUE('VQ_SET','IDNO','ID;TYPE',[颜色,1])");
        const QString sizeCode = QStringLiteral("GETVALUE('VQ_SET','IDNO','ID;TYPE',[尺码,2])");
        const QString colour = QStringLiteral("颜色");
        const QString size = QStringLiteral("尺码");
        // Parts joined with "/" each get their brackets; parts run together
        // are one expression.
        const auto split = [&](std::initializer_list<QString> parts) {
            QStringList out;
            for (const QString &p : parts)
                out << u'[' + p + u']';
            return out.join(u'/');
        };
        const auto joined = [&](std::initializer_list<QString> parts) {
            QStringList out(parts);
            return u'[' + out.join(u'+') + u']';
        };
        return std::vector<BarcodeFormulaExample>{
            {QStringLiteral("款号/颜色代码/尺码代码"), split({id, colourCode, sizeCode})},
            {QStringLiteral("款号 颜色代码 尺码代码"), joined({id, colourCode, sizeCode})},
            {QStringLiteral("款号 尺码代码 颜色代码"), joined({id, sizeCode, colourCode})},
            {QStringLiteral("款号/尺码代码/颜色代码"), split({id, sizeCode, colourCode})},
            {QStringLiteral("款号/颜色/尺码"), split({id, colour, size})},
            {QStringLiteral("款号 颜色 尺码"), joined({id, colour, size})},
            {QStringLiteral("款号 尺码 颜色"), joined({id, size, colour})},
            {QStringLiteral("款号/尺码/颜色"), split({id, size, colour})},
            {QStringLiteral("款号 尺码"), joined({id, size})},
            {QStringLiteral("款号 颜色"), joined({id, colour})},
            {QStringLiteral("款号/尺码"), split({id, size})},
            {QStringLiteral("款号/颜色"), split({id, colour})},
            {QStringLiteral("款号 颜色代码"), joined({id, colourCode})},
            {QStringLiteral("款号 尺码代码"), joined({id, sizeCode})},
            {QStringLiteral("款号/颜色代码"), split({id, colourCode})},
            {QStringLiteral("款号/尺码代码"), split({id, sizeCode})},
        };
    }();
    return examples;
}

QString BarcodeFormula()
{
    // The result is copied before the lock is released, so a SetBarcodeFormula on another thread
    // cannot change it midway.
    QMutexLocker lock(&store().lock);
    return store().formula;
}

void SetBarcodeFormula(const QString &Formula)
{
    QMutexLocker lock(&store().lock);
    store().formula = Formula;
}

QString StoredBarcodeFormula()
{
    return GetRegValue(kFormulaKey, section());
}

void StoreBarcodeFormula(const QString &Formula)
{
    WriteRegValue(kFormulaKey, section(), Formula);
}

QString StoredCustomFormula()
{
    return GetRegValue(kCustomKey, section()).replace(kLineBreak, QStringLiteral("\n"));
}

void StoreCustomFormula(const QString &Text)
{
    QString line = Text;
    // The pair has to go first: "a\r\nb" becomes "a#13#10b", whereas replacing the single
    // characters first would leave two markers. StoredCustomFormula turns each marker into "\n",
    // so "\r" does not come back.
    line.replace(QStringLiteral("\r\n"), kLineBreak).replace(u'\n', kLineBreak).replace(u'\r', kLineBreak);
    WriteRegValue(kCustomKey, section(), line);
}

BarcodeExpressionEvaluator::~BarcodeExpressionEvaluator() = default;

// The caller owns the evaluator and can keep it for many EvaluateCustomFormula calls, which saves
// setting up the script each time.
std::unique_ptr<BarcodeExpressionEvaluator> MakeScriptBarcodeEvaluator()
{
    return std::make_unique<ScriptBarcodeEvaluator>();
}

QString ApplyBarcodeTemplate(const QString &Template, const BarcodeItem &Item)
{
    QString out = Template;
    // "@颜色代码" before "@颜色名" does not matter, but both before a shorter
    // placeholder would: none is a prefix of another.
    out.replace(QStringLiteral("@款号"), Item.style);
    out.replace(QStringLiteral("@颜色代码"), Item.colourCode);
    out.replace(QStringLiteral("@尺码代码"), Item.sizeCode);
    out.replace(QStringLiteral("@颜色名"), Item.colour);
    out.replace(QStringLiteral("@尺码名"), Item.size);
    return out;
}

QString EvaluateCustomFormula(const QString &Formula, const BarcodeItem &Item, BarcodeExpressionEvaluator &Evaluator)
{
    QString out;
    qsizetype i = 0;
    while (i < Formula.size()) {
        const QChar c = Formula.at(i);
        if (c != u'[') {
            out += c;
            ++i;
            continue;
        }
        // Finds the bracket that closes the one at i. In
        // [GETVALUE('VQ_SET','IDNO','ID;TYPE',[颜色,1])] depth rises to 2 at the inner bracket,
        // falls to 1 after it and reaches 0 at the last one, where the loop stops. Brackets inside
        // single or double quotes are not counted.
        int depth = 0;
        QChar quote;
        qsizetype j = i;
        for (; j < Formula.size(); ++j) {
            const QChar d = Formula.at(j);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u'[') {
                ++depth;
            } else if (d == u']' && --depth == 0) {
                break;
            }
        }
        // Reaching the end means that a bracket or a quote was left open; the message shows the
        // formula from the opening bracket on.
        if (j >= Formula.size())
            throw Exception(QStringLiteral("条码公式的“[”没有对应的“]”：") + Formula.mid(i));
        // Only the text between the outer brackets is evaluated: for [尺码] at i = 0, j is 3, so two
        // characters are taken from position 1 and copying resumes at 4.
        out += Evaluator.Evaluate(Formula.mid(i + 1, j - i - 1), Item);
        i = j + 1;
    }
    return out;
}

} // namespace quendix
