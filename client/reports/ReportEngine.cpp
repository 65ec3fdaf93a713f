#include "client/reports/ReportEngine.h"

#include "client/core/RequestFunctions.h"
#include "client/reports/ReportScriptData.h"
#include "client/scripting/ScriptValues.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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

} // namespace

QString FormatReportValue(const Variant &Value, const QString &Format, bool HideZeros)
{
    if (Value.isNullOrEmpty())
        return QString();
    if (HideZeros && isZeroNumber(Value))
        return QString();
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

namespace {

enum class AggFunc { Sum, Count, Min, Max, Avg };

struct Expr {
    enum class Kind { Field, Aggregate, Page, TotalPages, Line, Date, Time, Script };
    Kind kind = Kind::Script;
    int dataSet = -1;
    QString field;
    int fieldIndex = -2; // -2 unresolved, -1 missing
    QString script;
    int aggSlot = -1;
};

struct Segment {
    QString literal;
    std::shared_ptr<Expr> expr;
};

struct Template {
    std::vector<Segment> segments;
    bool single() const { return segments.size() == 1 && segments[0].expr && segments[0].literal.isEmpty(); }
};

struct Accumulator {
    AggFunc func = AggFunc::Sum;
    std::shared_ptr<Expr> inner; // none for COUNT()
    std::vector<int> masters; // band indexes it sums over
    Decimal sum, min, max;
    int count = 0;
    void reset()
    {
        sum = min = max = Decimal();
        count = 0;
    }
    Variant value() const
    {
        switch (func) {
        case AggFunc::Count: return Variant(count);
        case AggFunc::Min: return Variant(min);
        case AggFunc::Max: return Variant(max);
        case AggFunc::Avg: return count == 0 ? Variant(Decimal()) : Variant(sum / Decimal::fromInt(count));
        case AggFunc::Sum: break;
        }
        return Variant(sum);
    }
};

// Splits "a [x] b [SUM([D."F"])]" into literals and bracketed blocks.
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

} // namespace

struct ReportEngine::Impl {
    ReportEngine &owner;
    const ReportFormat format; // a copy: callers may pass a temporary
    std::vector<QString> names;
    std::vector<std::unique_ptr<ClientDataSet>> clones;
    std::unique_ptr<TQovScript> script;
    std::unique_ptr<TQOV_ExpressionCache> cache;
    ReportScriptData *scriptData = nullptr;
    QSet<QString> shownErrors;
    QHash<QString, QString> variables; // lower-case name -> expression
    std::vector<Accumulator> accs;
    QHash<QString, Template> templates; // by object and text
    QHash<const ReportObject *, Template> ownTemplates;

    // Layout state.
    PreparedReport result;
    const ReportPage *page = nullptr;
    double curY = 0;
    int totalPages = 0;
    int line = 0;
    bool bodyOnPage = false;
    bool firstPass = true;
    QStringList layers;
    bool layersLoaded = false;

    Impl(ReportEngine &o, const ReportFormat &f)
        : owner(o)
        , format(f)
    {
    }

    int dataSetIndex(const QString &name) const
    {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    void showOnce(const QString &error)
    {
        if (shownErrors.contains(error))
            return;
        shownErrors.insert(error);
        ShowError(error);
    }

    std::shared_ptr<Expr> compile(QString text, const QString &context)
    {
        text = text.trimmed();
        while (text.startsWith(u'[') && text.endsWith(u']'))
            text = text.mid(1, text.size() - 2).trimmed();
        auto e = std::make_shared<Expr>();
        static const QRegularExpression agg(QStringLiteral("^(SUM|COUNT|MIN|MAX|AVG)\\s*\\((.*)\\)$"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression quotedField(QStringLiteral("^(\\w+)\\.\"([^\"]*)\"$"));
        static const QRegularExpression plainField(QStringLiteral("^(\\w+)\\.(\\w+)$"));
        const QString lower = text.toLower();
        if (const auto m = agg.match(text); m.hasMatch()) {
            Accumulator a;
            const QString fn = m.captured(1).toUpper();
            a.func = fn == QLatin1String("COUNT") ? AggFunc::Count
                : fn == QLatin1String("MIN")      ? AggFunc::Min
                : fn == QLatin1String("MAX")      ? AggFunc::Max
                : fn == QLatin1String("AVG")      ? AggFunc::Avg
                                                  : AggFunc::Sum;
            const QString inner = m.captured(2).trimmed();
            if (!inner.isEmpty())
                a.inner = compile(inner, context);
            e->kind = Expr::Kind::Aggregate;
            e->aggSlot = static_cast<int>(accs.size());
            accs.push_back(a);
            return e;
        }
        if (lower == QLatin1String("page#") || lower == QLatin1String("page")) {
            e->kind = Expr::Kind::Page;
            return e;
        }
        if (lower == QLatin1String("totalpages#") || lower == QLatin1String("totalpages")) {
            e->kind = Expr::Kind::TotalPages;
            owner.m_twoPass = true;
            return e;
        }
        if (lower == QLatin1String("line#") || lower == QLatin1String("line")) {
            e->kind = Expr::Kind::Line;
            return e;
        }
        if (lower == QLatin1String("date")) {
            e->kind = Expr::Kind::Date;
            return e;
        }
        if (lower == QLatin1String("time")) {
            e->kind = Expr::Kind::Time;
            return e;
        }
        for (const QRegularExpression *re : {&quotedField, &plainField}) {
            const auto m = re->match(text);
            if (m.hasMatch() && dataSetIndex(m.captured(1)) >= 0) {
                e->kind = Expr::Kind::Field;
                e->dataSet = dataSetIndex(m.captured(1));
                e->field = m.captured(2);
                return e;
            }
        }
        if (variables.contains(lower)) {
            e->kind = Expr::Kind::Script;
            e->script = variables.value(lower);
            return rewriteScript(e, context);
        }
        e->kind = Expr::Kind::Script;
        e->script = text;
        return rewriteScript(e, context);
    }

    std::shared_ptr<Expr> rewriteScript(std::shared_ptr<Expr> e, const QString &)
    {
        static const QRegularExpression ref(QStringLiteral("\\[?\\b(\\w+)\\.\"([^\"]*)\"\\]?"));
        QString out;
        qsizetype at = 0;
        auto it = ref.globalMatch(e->script);
        while (it.hasNext()) {
            const auto m = it.next();
            out += e->script.mid(at, m.capturedStart() - at);
            if (dataSetIndex(m.captured(1)) >= 0)
                out += QStringLiteral("__rep.f(\"") + m.captured(1) + QStringLiteral("\",\"") + m.captured(2)
                    + QStringLiteral("\")");
            else
                out += m.captured(0);
            at = m.capturedEnd();
        }
        out += e->script.mid(at);
        e->script = out;
        if (out.contains(QLatin1String("TotalPages")))
            owner.m_twoPass = true;
        return e;
    }

    Template &templateOf(const ReportObject &obj, const QString &text)
    {
        // An object's own text is looked up by the object alone: the common
        // case, once per object and row.
        const bool own = &text == &obj.text;
        if (own) {
            auto found = ownTemplates.find(&obj);
            if (found != ownTemplates.end())
                return *found;
        }
        const QString key = QString::number(reinterpret_cast<quintptr>(&obj)) + u'\x1f' + text;
        auto it = templates.find(key);
        if (it != templates.end())
            return *it;
        Template t;
        for (const auto &[literal, block] : splitBlocks(text)) {
            if (!literal.isEmpty())
                t.segments.push_back(Segment{literal, nullptr});
            if (!block.isNull())
                t.segments.push_back(Segment{QString(), compile(block, obj.name)});
        }
        if (own)
            return *ownTemplates.insert(&obj, t);
        return *templates.insert(key, t);
    }

    Variant evaluate(Expr &e)
    {
        switch (e.kind) {
        case Expr::Kind::Field: {
            ClientDataSet &ds = *clones[static_cast<size_t>(e.dataSet)];
            if (e.fieldIndex == -2)
                e.fieldIndex = ds.FieldIndex(e.field);
            if (e.fieldIndex < 0) {
                showOnce(QStringLiteral("数据集“%1”没有字段“%2”").arg(names[static_cast<size_t>(e.dataSet)], e.field));
                return Variant::null();
            }
            if (ds.IsEmpty())
                return Variant::null();
            return ds.fieldValue(e.fieldIndex);
        }
        case Expr::Kind::Aggregate: return accs[static_cast<size_t>(e.aggSlot)].value();
        case Expr::Kind::Page: return Variant(static_cast<int>(result.pages.size()));
        case Expr::Kind::TotalPages: return Variant(totalPages);
        case Expr::Kind::Line: return Variant(line);
        case Expr::Kind::Date: return Variant::fromDate(DateTimeValue::datePart(DateTimeValue::now()));
        case Expr::Kind::Time: return Variant(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
        case Expr::Kind::Script: {
            QJSValue global = script->Engine().globalObject();
            global.setProperty(QStringLiteral("Page"), static_cast<int>(result.pages.size()));
            global.setProperty(QStringLiteral("TotalPages"), totalPages);
            global.setProperty(QStringLiteral("Line"), line);
            QString error;
            Variant v;
            cache->Evaluate(e.script, error, v);
            if (!error.isEmpty())
                showOnce(error);
            return v;
        }
        }
        return Variant::null();
    }

    QString render(const ReportObject &obj, const QString &text, const QString &displayFormat, bool hideZeros,
                   Variant *single = nullptr)
    {
        Template &t = templateOf(obj, text);
        if (t.single()) {
            const Variant v = evaluate(*t.segments[0].expr);
            if (single)
                *single = v;
            return FormatReportValue(v, displayFormat, hideZeros);
        }
        QString out;
        for (Segment &s : t.segments) {
            out += s.literal;
            if (s.expr)
                out += FormatReportValue(evaluate(*s.expr), displayFormat, false);
        }
        if (single)
            *single = Variant(out);
        return out;
    }

    // Pages -------------------------------------------------------------

    double bodyBottom() const
    {
        double footer = 0;
        for (const ReportBand &b : page->bands) {
            if (b.type == BandType::PageFooter)
                footer += b.height;
        }
        return page->height - page->marginBottom - footer;
    }

    // The report's first page starts with its title, above the page header.
    void startPage(bool first = false)
    {
        PreparedPage p;
        p.width = page->width;
        p.height = page->height;
        result.pages.push_back(std::move(p));
        curY = page->marginTop;
        bodyOnPage = false;
        if (first) {
            for (const ReportBand &b : page->bands)
                if (b.type == BandType::ReportTitle)
                    printBand(b);
        }
        for (const ReportBand &b : page->bands) {
            if (b.type == BandType::PageHeader)
                printBand(b);
        }
        if (owner.OnProgress)
            owner.OnProgress(firstPass && owner.m_twoPass ? 1 : 2, static_cast<int>(result.pages.size()));
    }

    void finishPage()
    {
        double y = page->endless ? curY : bodyBottom();
        for (size_t i = 0; i < page->bands.size(); ++i) {
            const ReportBand &b = page->bands[i];
            if (b.type != BandType::PageFooter)
                continue;
            curY = y;
            printBand(b);
            y = curY;
            resetAccsOf(static_cast<int>(i));
        }
        if (page->endless)
            result.pages.back().height = y + page->marginBottom;
    }

    void newPage()
    {
        finishPage();
        startPage();
    }

    void ensureSpace(double height)
    {
        if (page->endless || !bodyOnPage)
            return;
        if (curY + height > bodyBottom() + 1e-6)
            newPage();
    }

    void resetAccsOf(int band)
    {
        const ReportBand &b = page->bands[static_cast<size_t>(band)];
        for (const ReportObject &obj : b.objects) {
            if (obj.type != ReportObject::Type::Text)
                continue;
            for (Segment &s : templateOf(obj, obj.text).segments)
                resetExpr(s.expr.get());
        }
    }

    void resetExpr(Expr *e)
    {
        if (e && e->kind == Expr::Kind::Aggregate)
            accs[static_cast<size_t>(e->aggSlot)].reset();
    }

    void accumulate(int masterBand)
    {
        for (Accumulator &a : accs) {
            if (std::find(a.masters.begin(), a.masters.end(), masterBand) == a.masters.end())
                continue;
            ++a.count;
            if (!a.inner)
                continue;
            const Variant v = evaluate(*a.inner);
            Decimal d;
            if (v.isNumeric())
                d = v.toDecimal();
            else if (v.isText())
                d = Decimal::fromString(v.toString().trimmed()).value_or(Decimal());
            a.sum += d;
            if (a.count == 1 || d < a.min)
                a.min = d;
            if (a.count == 1 || d > a.max)
                a.max = d;
        }
    }

    // Compiles the aggregates of every band up front so that each knows the
    // master bands it sums over: a footer the master band before it, the
    // others every master band of the page.
    void bindAggregates(const ReportPage &p)
    {
        std::vector<int> allMasters;
        for (size_t i = 0; i < p.bands.size(); ++i) {
            if (p.bands[i].type == BandType::MasterData)
                allMasters.push_back(static_cast<int>(i));
        }
        int lastMaster = -1;
        for (size_t i = 0; i < p.bands.size(); ++i) {
            const ReportBand &b = p.bands[i];
            if (b.type == BandType::MasterData)
                lastMaster = static_cast<int>(i);
            const size_t before = accs.size();
            for (const ReportObject &obj : b.objects) {
                if (obj.type == ReportObject::Type::Text)
                    templateOf(obj, obj.text);
            }
            for (size_t a = before; a < accs.size(); ++a) {
                if (b.type == BandType::Footer || b.type == BandType::MasterData)
                    accs[a].masters = lastMaster >= 0 ? std::vector<int>{lastMaster} : std::vector<int>{};
                else
                    accs[a].masters = allMasters;
            }
        }
    }

    void printBand(const ReportBand &band)
    {
        const double top = curY;
        double bottom = top + band.height;
        for (const ReportObject &obj : band.objects) {
            const double x = page->marginLeft + obj.left;
            const double y = top + obj.top;
            PreparedItem item;
            item.name = obj.name;
            item.rect = QRectF(x, y, obj.width, obj.height);
            item.frame = obj.frame;
            item.fill = obj.fill;
            switch (obj.type) {
            case ReportObject::Type::Text:
                item.text = render(obj, obj.text, obj.displayFormat, obj.hideZeros, &item.value);
                if (item.value.isNumeric() && !item.text.isEmpty())
                    item.displayFormat = obj.displayFormat;
                else
                    item.value = Variant();
                item.font = obj.font;
                item.align = obj.align;
                item.rotation = obj.rotation;
                item.wordWrap = obj.wordWrap;
                break;
            case ReportObject::Type::Picture:
                item.kind = PreparedItem::Kind::Picture;
                if (!obj.pictureField.isEmpty()) {
                    Variant v;
                    render(obj, obj.pictureField, QString(), false, &v);
                    item.picture = v.isNullOrEmpty() ? QByteArray() : v.toBytes();
                } else {
                    item.picture = obj.picture;
                }
                break;
            case ReportObject::Type::Line: item.kind = PreparedItem::Kind::Line; break;
            case ReportObject::Type::CrossView:
                curY = printCrossView(obj, x, y);
                bottom = std::max(bottom, curY);
                publishCrossSums(obj.name);
                continue;
            }
            result.pages.back().items.push_back(std::move(item));
        }
        curY = std::max(curY, bottom);
        if (band.type != BandType::PageHeader && band.type != BandType::PageFooter)
            bodyOnPage = true;
    }

    void printMaster(int index, const ReportBand &band)
    {
        const int ds = band.dataSet.isEmpty() ? -1 : dataSetIndex(band.dataSet);
        if (ds < 0) {
            if (!band.dataSet.isEmpty())
                showOnce(QStringLiteral("打印格式的数据集“%1”不存在").arg(band.dataSet));
            return;
        }
        ClientDataSet &data = *clones[static_cast<size_t>(ds)];
        line = 0;
        for (data.First(); !data.Eof(); data.Next()) {
            ++line;
            ensureSpace(band.height);
            accumulate(index);
            printBand(band);
        }
        data.First();
    }

    void runPass()
    {
        result = PreparedReport();
        for (Accumulator &a : accs)
            a.reset();
        for (const ReportPage &p : format.pages) {
            page = &p;
            startPage(true);
            for (size_t i = 0; i < p.bands.size(); ++i) {
                const ReportBand &b = p.bands[i];
                if (b.type == BandType::MasterData) {
                    printMaster(static_cast<int>(i), b);
                } else if (b.type == BandType::Footer) {
                    ensureSpace(b.height);
                    printBand(b);
                    resetAccsOf(static_cast<int>(i));
                }
            }
            for (const ReportBand &b : p.bands) {
                if (b.type == BandType::ReportSummary) {
                    ensureSpace(b.height);
                    printBand(b);
                }
            }
            finishPage();
        }
    }

    // Cross view --------------------------------------------------------

    // Scripts read a view's grand sums after it printed, as
    // View.Columns[i].SumValue3.
    void publishCrossSums(const QString &name)
    {
        auto it = owner.m_crossSums.find(name);
        if (it == owner.m_crossSums.end() || name.isEmpty())
            return;
        QJSEngine &engine = script->Engine();
        QJSValue columns = engine.newArray(static_cast<uint>(it->second.sumValue3.size()));
        for (size_t i = 0; i < it->second.sumValue3.size(); ++i) {
            QJSValue column = engine.newObject();
            column.setProperty(QStringLiteral("SumValue3"), ToScriptValue(engine, Variant(it->second.sumValue3[i])));
            columns.setProperty(static_cast<quint32>(i), column);
        }
        QJSValue view = engine.newObject();
        view.setProperty(QStringLiteral("Columns"), columns);
        engine.globalObject().setProperty(name, view);
    }

    double printCrossView(const ReportObject &obj, double originX, double originY);
};

namespace {

struct SizeLayer {
    QString name;
    QStringList codes;
};

std::vector<SizeLayer> parseLayers(const QStringList &lines)
{
    std::vector<SizeLayer> out;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        SizeLayer l;
        l.name = line.left(eq).trimmed();
        for (const QString &c : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
            l.codes.append(c.trimmed());
        out.push_back(l);
    }
    return out;
}

Decimal numberOf(const Variant &v)
{
    if (v.isNumeric())
        return v.toDecimal();
    if (v.isText())
        return Decimal::fromString(v.toString().trimmed()).value_or(Decimal());
    return Decimal();
}

bool isNumberText(const Variant &v)
{
    if (v.isNumeric())
        return true;
    return v.isText() && Decimal::fromString(v.toString().trimmed()).has_value();
}

} // namespace

double ReportEngine::Impl::printCrossView(const ReportObject &obj, double originX, double originY)
{
    const CrossViewProps &view = obj.cross;
    const auto &cols = view.columns;
    if (cols.empty())
        return originY;
    const int ds = dataSetIndex(view.dataSet);
    if (ds < 0) {
        showOnce(QStringLiteral("表格“%1”的数据集“%2”不存在").arg(obj.name, view.dataSet));
        return originY;
    }
    if (!layersLoaded) {
        layersLoaded = true;
        if (owner.m_layerSource)
            layers = owner.m_layerSource();
    }
    using Kind = CrossColumn::Kind;
    int styleCol = -1, colourCol = -1, numberCol = -1;
    bool anyGroup = false, anyTotal2 = false, anyTotal3 = false;
    for (size_t i = 0; i < cols.size(); ++i) {
        const CrossColumn &c = cols[i];
        if (c.kind == Kind::Style && styleCol < 0)
            styleCol = static_cast<int>(i);
        if (c.kind == Kind::Colour && colourCol < 0)
            colourCol = static_cast<int>(i);
        if (c.kind == Kind::Number && numberCol < 0)
            numberCol = static_cast<int>(i);
        anyGroup |= c.isGroupCol;
        anyTotal2 |= c.isTotal2;
        anyTotal3 |= c.isTotal3;
    }
    if (styleCol < 0) // an ordinary table: no merging, no size columns
        colourCol = numberCol = -1;
    const bool groupRow = anyGroup && (anyTotal2 || anyTotal3);
    std::vector<SizeLayer> numberLayers;
    if (numberCol >= 0)
        numberLayers = parseLayers(
            cols[static_cast<size_t>(numberCol)].dc.isEmpty() ? layers : cols[static_cast<size_t>(numberCol)].dc);
    int sizeCount = 0;
    for (const SizeLayer &l : numberLayers)
        sizeCount = std::max(sizeCount, static_cast<int>(l.codes.size()));
    if (numberLayers.empty())
        numberCol = -1; // without layers it is an ordinary column

    // Fields: one per column, the number column one per size position.
    struct FieldSlot {
        int column;
        int size; // -1 not a size field
    };
    std::vector<FieldSlot> fields;
    std::vector<int> firstField(cols.size(), 0);
    for (size_t i = 0; i < cols.size(); ++i) {
        firstField[i] = static_cast<int>(fields.size());
        if (static_cast<int>(i) == numberCol) {
            for (int s = 0; s < sizeCount; ++s)
                fields.push_back({static_cast<int>(i), s});
        } else {
            fields.push_back({static_cast<int>(i), -1});
        }
    }
    const auto summed = [&](const FieldSlot &f) {
        const CrossColumn &c = cols[static_cast<size_t>(f.column)];
        return f.size >= 0 || c.isTotal2 || c.isTotal3;
    };

    // Merge.
    struct Row {
        std::vector<Variant> values;
        std::vector<Decimal> numbers;
    };
    std::vector<Row> rows;
    QHash<QString, int> byKey;
    ClientDataSet &data = *clones[static_cast<size_t>(ds)];
    for (data.First(); !data.Eof(); data.Next()) {
        std::vector<Variant> cells(cols.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            if (static_cast<int>(i) == colourCol)
                continue;
            render(obj, cols[i].cell, QString(), false, &cells[i]);
            // Each column keeps its own compiled cell text.
        }
        Row *row = nullptr;
        if (styleCol >= 0) {
            const QString id = cells[static_cast<size_t>(styleCol)].toString();
            QString key = GET_VQSEEK(id, 0) + u'\x1f' + (colourCol >= 0 ? GET_VQSEEK(id, 1) : QString());
            for (size_t i = 0; i < cols.size(); ++i) {
                if (cols[i].kind == Kind::Key)
                    key += u'\x1f' + cells[i].toString();
            }
            auto it = byKey.find(key);
            if (it != byKey.end()) {
                row = &rows[static_cast<size_t>(*it)];
            } else {
                byKey.insert(key, static_cast<int>(rows.size()));
                rows.push_back(Row{std::vector<Variant>(fields.size()), std::vector<Decimal>(fields.size())});
                row = &rows.back();
            }
        } else {
            rows.push_back(Row{std::vector<Variant>(fields.size()), std::vector<Decimal>(fields.size())});
            row = &rows.back();
        }
        for (size_t i = 0; i < cols.size(); ++i) {
            const CrossColumn &c = cols[i];
            const int f = firstField[i];
            const Variant &v = cells[i];
            if (static_cast<int>(i) == colourCol)
                continue;
            if (static_cast<int>(i) == numberCol) {
                const QString size = GET_VQSEEK(cells[static_cast<size_t>(styleCol)].toString(), 2);
                for (const SizeLayer &l : numberLayers) {
                    for (qsizetype p = 0; p < l.codes.size(); ++p) {
                        if (l.codes[p].compare(size, Qt::CaseInsensitive) == 0)
                            row->numbers[static_cast<size_t>(f + p)] += numberOf(v);
                    }
                }
            } else if (c.isTotal2 || c.isTotal3) {
                if (isNumberText(v))
                    row->numbers[static_cast<size_t>(f)] += numberOf(v);
                else
                    row->numbers[static_cast<size_t>(f)] = Decimal();
            } else if (static_cast<int>(i) == styleCol) {
                const QString id = v.toString();
                row->values[static_cast<size_t>(f)] = Variant(GET_VQSEEK(id, 0));
                if (colourCol >= 0)
                    row->values[static_cast<size_t>(firstField[static_cast<size_t>(colourCol)])] =
                        Variant(GET_VQSEEK(id, 1));
            } else {
                row->values[static_cast<size_t>(f)] = v;
            }
        }
    }
    data.First();

    // Geometry: x of each field, the number column split over the sizes.
    std::vector<double> fieldX(fields.size()), fieldW(fields.size());
    std::vector<double> colX(cols.size());
    double x = originX;
    for (size_t i = 0; i < cols.size(); ++i) {
        const CrossColumn &c = cols[i];
        colX[i] = x;
        const double w = c.visible ? c.width : 0;
        const int f = firstField[i];
        if (static_cast<int>(i) == numberCol) {
            for (int s = 0; s < sizeCount; ++s) {
                fieldW[static_cast<size_t>(f + s)] = w / sizeCount;
                fieldX[static_cast<size_t>(f + s)] = x + s * w / sizeCount;
            }
        } else {
            fieldW[static_cast<size_t>(f)] = w;
            fieldX[static_cast<size_t>(f)] = x;
        }
        x += w;
    }
    const double rowH = view.rowHeight;
    const double layerRows = numberCol >= 0 ? static_cast<double>(numberLayers.size()) : 0;
    const double headerH = view.headerHeight * (1 + layerRows);
    const bool endless = page->endless;

    const auto cellItem = [&](const QString &name, double cx, double cy, double w, double h, const QString &text,
                              Qt::Alignment align) {
        PreparedItem item;
        item.name = name;
        item.rect = QRectF(cx, cy, w, h);
        item.text = text;
        item.font = obj.font;
        item.align = align;
        item.frame.left = item.frame.top = item.frame.right = item.frame.bottom = true;
        item.frame.width = obj.frame.width;
        item.frame.color = obj.frame.color;
        result.pages.back().items.push_back(std::move(item));
    };
    double y = originY;
    double used = 0;
    const auto printHeader = [&] {
        for (size_t i = 0; i < cols.size(); ++i) {
            const CrossColumn &c = cols[i];
            if (!c.visible)
                continue;
            if (static_cast<int>(i) == numberCol) {
                const double part = headerH / (1 + layerRows);
                cellItem(obj.name + QStringLiteral(".Col") + QString::number(i), colX[i], y, c.width, part, c.header,
                         Qt::AlignCenter);
                for (size_t l = 0; l < numberLayers.size(); ++l) {
                    for (int s = 0; s < sizeCount; ++s) {
                        const QStringList &codes = numberLayers[l].codes;
                        const size_t f = static_cast<size_t>(firstField[i] + s);
                        cellItem(obj.name + QStringLiteral(".Size") + QString::number(l), fieldX[f],
                                 y + part * static_cast<double>(l + 1), fieldW[f], part,
                                 s < codes.size() ? codes[s] : QString(), Qt::AlignCenter);
                    }
                }
            } else {
                cellItem(obj.name + QStringLiteral(".Col") + QString::number(i), colX[i], y, c.width, headerH, c.header,
                         Qt::AlignCenter);
            }
        }
        y += headerH;
        used += headerH;
    };
    const auto printRow = [&](const QString &part, const std::function<QString(size_t)> &textOf) {
        for (size_t f = 0; f < fields.size(); ++f) {
            const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
            if (!c.visible)
                continue;
            const bool number = summed(fields[f]);
            cellItem(obj.name + u'.' + part + QString::number(fields[f].column), fieldX[f], y, fieldW[f], rowH,
                     textOf(f), number ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
        }
        y += rowH;
        used += rowH;
    };
    const auto sumText = [&](const std::vector<Decimal> &sums, size_t f, const QString &own) {
        const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
        if (!summed(fields[f]) || (fields[f].size < 0 && !c.isTotal2 && !c.isTotal3))
            return own;
        return FormatReportValue(Variant(sums[f]), c.displayFormat, c.hideZeros);
    };
    const auto ownText = [&](size_t f, const char *key) {
        const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
        return fields[f].size > 0 ? QString() : c.extra.value(QLatin1String(key)).toString();
    };

    if (view.showTitle)
        printHeader();
    const double firstRowY = y;
    std::vector<Decimal> groupSums(fields.size()), pageSums(fields.size()), grandSums(fields.size());
    CrossViewSums &sums = owner.m_crossSums[obj.name];
    sums.sumValue3.assign(cols.size(), Decimal());
    std::vector<Variant> groupValues;
    const auto groupKey = [&](const Row &r) {
        std::vector<Variant> v;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (cols[i].isGroupCol)
                v.push_back(r.values[static_cast<size_t>(firstField[i])]);
        }
        return v;
    };
    if (!rows.empty())
        groupValues = groupKey(rows.front());
    int counter = 1;
    const int recordCount = std::max(1, view.recordCount);
    const auto pageCheck = [&](int resetValue) {
        if (endless || counter < recordCount)
            return;
        if (anyTotal2) {
            printRow(QStringLiteral("HJ2_"), [&](size_t f) {
                return cols[static_cast<size_t>(fields[f].column)].isTotal2 ? sumText(pageSums, f, QString())
                                                                            : ownText(f, "pageTotalText");
            });
            std::fill(pageSums.begin(), pageSums.end(), Decimal());
        }
        newPage();
        y = firstRowY;
        used = 0;
        if (view.newPageShowTitle) {
            y -= view.showTitle ? headerH : 0;
            printHeader();
        } else if (view.showTitle) {
            y -= headerH;
        }
        counter = resetValue;
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        printRow(QStringLiteral("Cell"), [&](size_t f) {
            const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
            if (summed(fields[f]))
                return FormatReportValue(Variant(row.numbers[f]), c.displayFormat, c.hideZeros);
            return FormatReportValue(row.values[f], c.displayFormat, c.hideZeros);
        });
        for (size_t f = 0; f < fields.size(); ++f) {
            const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
            if (!summed(fields[f]))
                continue;
            if (groupRow && (c.isTotal2 || c.isTotal3))
                groupSums[f] += row.numbers[f];
            if (c.isTotal2)
                pageSums[f] += row.numbers[f];
            if (c.isTotal3) {
                grandSums[f] += row.numbers[f];
                sums.sumValue3[static_cast<size_t>(fields[f].column)] += row.numbers[f];
            }
        }
        pageCheck(0);
        ++counter;
        const bool last = r + 1 == rows.size();
        std::vector<Variant> next = last ? std::vector<Variant>() : groupKey(rows[r + 1]);
        if (anyGroup && (last || next != groupValues)) {
            if (groupRow) {
                printRow(QStringLiteral("HJ1_"), [&](size_t f) {
                    const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
                    return c.isTotal2 || c.isTotal3 ? sumText(groupSums, f, QString()) : ownText(f, "groupText");
                });
                std::fill(groupSums.begin(), groupSums.end(), Decimal());
                ++counter;
            }
            groupValues = next;
        }
        pageCheck(1);
    }
    if (view.suppressNullRecords && !endless && counter < recordCount) {
        const int empty = recordCount - counter + 1 - (anyTotal3 ? 1 : 0);
        for (int i = 0; i < empty; ++i)
            printRow(QStringLiteral("Empty"), [](size_t) { return QString(); });
    }
    if (anyTotal3) {
        printRow(QStringLiteral("HJ3_"), [&](size_t f) {
            return cols[static_cast<size_t>(fields[f].column)].isTotal3 ? sumText(grandSums, f, QString())
                                                                        : ownText(f, "grandTotalText");
        });
    }
    return y;
}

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
        // A clone of its own: the window's index, filter and cursor stay.
        auto clone = std::make_unique<ClientDataSet>();
        if (d.dataSet->Active()) {
            for (const FieldDef &def : d.dataSet->FieldDefs())
                clone->AddFieldDef(def);
            clone->CreateDataSet();
            clone->AppendRowsFrom(*d.dataSet);
            clone->First();
        }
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
    // The database formula's functions are the parent of every report's
    // script, a plug-in's too; they run with the report's read-only library.
    const QString global = GlobalScript();
    if (!global.trimmed().isEmpty() && !d.script->EvaluateQuiet(global, QStringLiteral("GlobalScript")))
        d.showOnce(d.script->LastError());
    if (!d.format.script.trimmed().isEmpty() && !d.script->EvaluateQuiet(d.format.script, d.script->Name()))
        d.showOnce(d.script->LastError());
    for (const ReportPage &p : d.format.pages)
        d.bindAggregates(p);
    // Script texts may name TotalPages; compiled cross view cells too.
    for (const ReportPage &p : d.format.pages) {
        for (const ReportBand &b : p.bands) {
            for (const ReportObject &o : b.objects) {
                if (o.type == ReportObject::Type::Text && o.text.contains(QLatin1String("TotalPages")))
                    m_twoPass = true;
            }
        }
    }
    d.firstPass = true;
    d.totalPages = 0;
    if (m_twoPass) {
        d.runPass();
        d.totalPages = static_cast<int>(d.result.pages.size());
        m_crossSums.clear();
    }
    d.firstPass = false;
    d.runPass();
    return std::move(d.result);
}

} // namespace quendix
