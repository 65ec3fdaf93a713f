#include "client/reports/ReportEngine.h"

#include "client/core/RequestFunctions.h"
#include "client/reports/ReportEngineImpl.h"
#include "client/shell/ClientLookups.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

namespace quendix {

// ---------------------------------------------------------------------------
// Display formats

namespace {

bool isZeroNumber(const Variant &v)
{
    if (v.isNumeric())
        return v.toDecimal().isZero() && v.toDouble() == 0;
    return false;
}

// Clone gets Source's fields and every row in natural order, with settings
// of its own (Source's index and filter do not carry over), and stands on
// the row Source's cursor is on. Rows equal in every field print alike, so
// the first equal one serves.
void cloneCursor(ClientDataSet &Source, ClientDataSet &Clone)
{
    for (const FieldDef &def : Source.FieldDefs())
        Clone.AddFieldDef(def);
    Clone.CreateDataSet();
    Clone.AppendRowsFrom(Source);
    Clone.First();
    if (Source.IsEmpty())
        return;
    std::vector<Variant> current;
    current.reserve(static_cast<size_t>(Source.FieldCount()));
    for (int f = 0; f < Source.FieldCount(); ++f)
        current.push_back(Source.fieldValue(f));
    for (; !Clone.Eof(); Clone.Next()) {
        bool same = true;
        for (int f = 0; same && f < Clone.FieldCount(); ++f)
            same = Clone.fieldValue(f) == current[static_cast<size_t>(f)];
        if (same)
            return;
    }
    // The caller's row is being edited: its typed values are in no row yet.
    Clone.First();
}

// Functions every report script has. Arrays reach scripts as arrays of
// arrays, each dimension counted from 0.
const QString ReportFunctions =
    QStringLiteral("function __dimension(a, d) {"
                   "  var x = a;"
                   "  for (var i = 1; i < d && Array.isArray(x) && x.length > 0; ++i) x = x[0];"
                   "  if (!Array.isArray(x) || d < 1) throw new Error('VarArray: 数组没有第' + d + '维');"
                   "  return x;"
                   "}"
                   "function VarArrayLowBound(a, d) { __dimension(a, d); return 0; }"
                   "function VarArrayHighBound(a, d) { return __dimension(a, d).length - 1; }"
                   "function VarIsNull(v) { return v === null; }");

} // namespace

QString FormatReportValue(const Variant &Value, const QString &Format, bool HideZeros)
{
    if (Value.isNullOrEmpty())
        return QString();
    if (HideZeros && isZeroNumber(Value))
        return QString();
    // A Boolean's format is its two texts, "否,是".
    if (Value.baseType() == varBoolean && Format.count(u',') == 1)
        return Format.section(u',', Value.toBool() ? 1 : 0, Value.toBool() ? 1 : 0);
    if (Value.baseType() == varDate) {
        const QDateTime dt = DateTimeValue::toQDateTime(Value.toDateValue());
        if (!Format.isEmpty())
            return dt.toString(DisplayDatePattern(Format));
        return DateTimeValue::timePart(Value.toDateValue()) == 0 ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                                                 : dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    if (!Format.isEmpty()) {
        if (Value.baseType() == varCurrency || Value.isInteger())
            return FormatDecimal(Value.toDecimal(), Format);
        if (Value.isNumeric())
            return FormatNumber(Value.toDouble(), Format);
        // A text holding a number takes the number's format.
        if (const std::optional<Decimal> d =
                Value.isText() ? Decimal::fromString(Value.toString().trimmed()) : std::nullopt)
            return FormatDecimal(*d, Format);
    }
    if (Value.baseType() == varCurrency)
        return Value.toDecimal().toString();
    if (Value.baseType() == varDouble || Value.baseType() == varSingle)
        return QString::number(Value.toDouble(), 'g', 15);
    return Value.toString();
}

QString BandThatDoesNotFit(const ReportPage &Page)
{
    if (Page.endless)
        return QString();
    double frame = 0; // what every page prints around its body
    for (const ReportBand &b : Page.bands)
        if (b.type == BandType::PageHeader || b.type == BandType::PageFooter)
            frame += b.height;
    const double room = Page.height - Page.marginTop - Page.marginBottom - frame;
    for (const ReportBand &b : Page.bands) {
        if (b.type == BandType::PageHeader || b.type == BandType::PageFooter)
            continue;
        if (b.height > room + 1e-6)
            return QStringLiteral("区域“%1”（%2）高%3毫米，一页纸除去边距、页眉和页脚只剩%4毫米，打印不下")
                .arg(BandCaption(b.type), b.name, QString::number(b.height), QString::number(std::max(0.0, room)));
    }
    if (room < 1)
        return QStringLiteral("页眉和页脚共高%1毫米，一页纸除去边距只有%2毫米，没有打印内容的位置")
            .arg(QString::number(frame), QString::number(Page.height - Page.marginTop - Page.marginBottom));
    return QString();
}

QStringList LoadSizeLayers()
{
    QStringList layers;
    QStringList names;
    GETVALUE_LIST(QStringLiteral("CM_C_ORDER"), QStringLiteral("C_NAME"), QString(), names);
    for (const QString &name : names) {
        QStringList codes;
        GETVALUE_LIST(QStringLiteral("CM_C_ITEM"), QStringLiteral("CM_ID"),
                      QStringLiteral("WHERE C_NAME=") + QuoteSqlString(name) + QStringLiteral(" ORDER BY CM_INDEX"),
                      codes);
        if (!codes.isEmpty())
            layers.append(name + u'=' + codes.join(u';'));
    }
    if (layers.isEmpty()) {
        const QStringList sizes = LoadSizesInUse();
        if (!sizes.isEmpty())
            layers.append(QStringLiteral("第0层=") + sizes.join(u';'));
    }
    return layers;
}

QStringList LoadSizesInUse()
{
    QStringList sizes;
    GETVALUE_LIST(QStringLiteral("VQ_SET"), QStringLiteral("ID"),
                  QStringLiteral("WHERE TYPE=2 AND IS_USED=1 ORDER BY DataIndex"), sizes);
    return sizes;
}

std::vector<const PreparedItem *> PreparedReport::find(int Page, const QString &Name) const
{
    std::vector<const PreparedItem *> out;
    if (Page < 0 || Page >= static_cast<int>(pages.size()))
        return out;
    for (const PreparedItem &i : pages[static_cast<size_t>(Page)].items) {
        if (i.name == Name)
            out.push_back(&i);
    }
    return out;
}

std::vector<const PreparedItem *> PreparedReport::findAll(const QString &Name) const
{
    std::vector<const PreparedItem *> out;
    for (const PreparedPage &p : pages) {
        for (const PreparedItem &i : p.items) {
            if (i.name == Name)
                out.push_back(&i);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The engine

namespace reportengine {

std::vector<std::pair<QString, QString>> splitBlocks(const QString &text)
{
    std::vector<std::pair<QString, QString>> out;
    QString literal;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            literal += text[i++];
            continue;
        }
        int depth = 0;
        QChar quote;
        qsizetype j = i;
        for (; j < text.size(); ++j) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'')
                quote = c;
            else if (c == u'[')
                ++depth;
            else if (c == u']' && --depth == 0)
                break;
        }
        if (j >= text.size()) { // unbalanced: the rest is plain text
            literal += text.mid(i);
            break;
        }
        out.emplace_back(literal, text.mid(i + 1, j - i - 1));
        literal.clear();
        i = j + 1;
    }
    if (!literal.isEmpty())
        out.emplace_back(literal, QString());
    return out;
}

} // namespace reportengine

ReportEngine::ReportEngine(const ReportFormat &Format, const std::vector<ReportDataSet> &DataSets)
    : m_impl(std::make_unique<Impl>(*this, Format))
{
    m_impl->script =
        std::make_unique<TQovScript>(QStringLiteral("ReportScript"), Format.script, ScriptAccess::ReadOnly);
    m_impl->cache = std::make_unique<TQOV_ExpressionCache>(*m_impl->script);
    m_impl->scriptData = new ReportScriptData(&m_impl->script->Engine());
    for (const ReportDataSet &d : DataSets) {
        if (!d.dataSet)
            continue;
        // A clone of its own, on the window's current row: a header dataset
        // holding a page of documents prints the one the user looks at. The
        // window's index, filter and cursor stay as they are.
        auto clone = std::make_unique<ClientDataSet>();
        if (d.dataSet->Active())
            cloneCursor(*d.dataSet, *clone);
        m_impl->startRows.push_back(clone->Active() ? clone->RecNo() : 0);
        m_impl->names.push_back(d.name);
        m_impl->scriptData->AddDataSet(d.name, clone.get());
        m_impl->script->AddDataSet(d.name, *clone);
        m_impl->clones.push_back(std::move(clone));
    }
    m_impl->script->AddObject(QStringLiteral("__rep"), m_impl->scriptData);
    for (const ReportVariable &v : Format.variables) {
        if (!v.name.trimmed().isEmpty())
            m_impl->variables.insert(v.name.trimmed().toLower(), v.value);
    }
}

ReportEngine::~ReportEngine() = default;

PreparedReport ReportEngine::Prepare()
{
    Impl &d = *m_impl;
    d.templates.clear();
    d.ownTemplates.clear();
    d.accs.clear();
    m_crossSums.clear();
    // The designer's own functions come first: the formula's functions may
    // use them too.
    if (!d.script->EvaluateQuiet(ReportFunctions, QStringLiteral("ReportFunctions")))
        d.showOnce(d.script->LastError());
    // The database formula's functions are the parent of every report's
    // script, a plug-in's too; they run with the report's read-only library.
    const QString global = GlobalScript();
    if (!global.trimmed().isEmpty() && !d.script->EvaluateQuiet(global, QStringLiteral("GlobalScript")))
        d.showOnce(d.script->LastError());
    d.publishViews();
    if (!d.format.script.trimmed().isEmpty() && !d.script->EvaluateQuiet(d.format.script, d.script->Name()))
        d.showOnce(d.script->LastError());
    for (const ReportPage &p : d.format.pages) {
        d.bindAggregates(p);
        // A band too high for any page prints cut off: the user hears of it.
        if (const QString why = BandThatDoesNotFit(p); !why.isEmpty())
            d.showOnce(why);
    }
    // Script texts may name TotalPages; compiled cross view cells too.
    for (const ReportPage &p : d.format.pages) {
        for (const ReportBand &b : p.bands) {
            for (const ReportObject &o : b.objects) {
                if (o.type == ReportObject::Type::Text && o.text.contains(QLatin1String("TotalPages")))
                    m_twoPass = true;
            }
        }
    }
    d.tableWidths.clear();
    // A size table that had to grow to keep its figures readable changes
    // the pages' layout: they are prepared again at the new width.
    for (int round = 0; round < 3; ++round) {
        d.wantedWidths.clear();
        d.firstPass = true;
        d.totalPages = 0;
        if (m_twoPass) {
            d.runPass();
            d.totalPages = static_cast<int>(d.result.pages.size());
            m_crossSums.clear();
        }
        d.firstPass = false;
        d.runPass();
        bool grew = false;
        for (auto it = d.wantedWidths.cbegin(); it != d.wantedWidths.cend(); ++it) {
            std::vector<double> &laid = d.tableWidths[it.key()];
            laid.resize(it->size(), 0);
            for (size_t i = 0; i < it->size(); ++i)
                if ((*it)[i] > laid[i] + 0.01) {
                    laid[i] = (*it)[i];
                    grew = true;
                }
        }
        if (!grew)
            break;
        m_crossSums.clear();
    }
    return std::move(d.result);
}

} // namespace quendix
