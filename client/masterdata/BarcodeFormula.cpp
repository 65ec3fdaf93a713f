#include "client/masterdata/BarcodeFormula.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QJSEngine>
#include <QJSValue>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVariantList>

namespace quendix {

namespace {

const QString kFormulaKey = QStringLiteral("服装条码生成格式");
const QString kCustomKey = QStringLiteral("自定义条码公式");
const QString kLineBreak = QStringLiteral("#13#10");

struct FormulaStore {
    QMutex lock;
    QString formula;
};

FormulaStore &store()
{
    static FormulaStore s;
    return s;
}

int section()
{
    return Session().PUB_Dlfs;
}

// What a custom formula's scripts may call.
class BarcodeScriptFunctions final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString GETVALUE(const QString &Table, const QString &Field, const QString &Keys,
                                 const QVariantList &Values)
    {
        std::vector<Variant> keys;
        for (const QVariant &v : Values) {
            if (v.typeId() == QMetaType::QString)
                keys.emplace_back(v.toString());
            else if (v.canConvert<int>() && v.toDouble() == static_cast<double>(v.toInt()))
                keys.emplace_back(v.toInt());
            else
                keys.emplace_back(v.toDouble());
        }
        return quendix::GETVALUE(Table, Field, Keys, keys).toString();
    }
};

class ScriptBarcodeEvaluator final : public BarcodeExpressionEvaluator
{
public:
    ScriptBarcodeEvaluator()
        : m_functions(new BarcodeScriptFunctions)
    {
        QJSValue functions = m_engine.newQObject(m_functions);
        m_engine.globalObject().setProperty(QStringLiteral("__quendix"), functions);
        const QJSValue setup = m_engine.evaluate(
            QStringLiteral("function GETVALUE(t, f, k, v) { return __quendix.GETVALUE(t, f, k, v); }\n"
                           "var BsItem = { fields: {}, FieldByName: function (n) {"
                           " var v = this.fields[String(n).toUpperCase()];"
                           " return { AsString: v === undefined ? '' : String(v) }; } };"));
        if (setup.isError())
            throw Exception(QStringLiteral("条码公式脚本初始化失败：") + setup.toString());
    }

    QString Evaluate(const QString &Expression, const BarcodeItem &Item) override
    {
        QJSValue global = m_engine.globalObject();
        QJSValue fields = m_engine.newObject();
        fields.setProperty(QStringLiteral("ID"), Item.style);
        global.property(QStringLiteral("BsItem")).setProperty(QStringLiteral("fields"), fields);
        global.setProperty(QStringLiteral("颜色"), Item.colour);
        global.setProperty(QStringLiteral("尺码"), Item.size);
        const QJSValue result = m_engine.evaluate(Expression);
        if (result.isError())
            throw Exception(QStringLiteral("条码公式“") + Expression + QStringLiteral("”有错：") + result.toString());
        return result.isUndefined() || result.isNull() ? QString() : result.toString();
    }

private:
    QJSEngine m_engine;
    BarcodeScriptFunctions *m_functions; // owned by the engine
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
    line.replace(QStringLiteral("\r\n"), kLineBreak).replace(u'\n', kLineBreak).replace(u'\r', kLineBreak);
    WriteRegValue(kCustomKey, section(), line);
}

BarcodeExpressionEvaluator::~BarcodeExpressionEvaluator() = default;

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
        if (j >= Formula.size())
            throw Exception(QStringLiteral("条码公式的“[”没有对应的“]”：") + Formula.mid(i));
        out += Evaluator.Evaluate(Formula.mid(i + 1, j - i - 1), Item);
        i = j + 1;
    }
    return out;
}

} // namespace quendix

#include "BarcodeFormula.moc"
