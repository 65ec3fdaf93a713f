// Private to the report engine: the compiled texts and the engine's state,
// shared by ReportEngine.cpp and ReportCrossView.cpp.
#pragma once

#include "client/reports/ReportEngine.h"
#include "client/reports/ReportRender.h"

#include "client/reports/ReportScriptData.h"
#include "client/scripting/ScriptValues.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace quendix {

// Named, not anonymous: the engine's Impl holds these and two files see it.
namespace reportengine {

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
std::vector<std::pair<QString, QString>> splitBlocks(const QString &text);

} // namespace reportengine

using namespace reportengine;

struct ReportEngine::Impl {
    ReportEngine &owner;
    const ReportFormat format; // a copy: callers may pass a temporary
    std::vector<QString> names;
    std::vector<std::unique_ptr<ClientDataSet>> clones;
    std::vector<int> startRows; // each clone's row as the caller's cursor stood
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
    // The page's millimetres over the paper's: the format's paper and margins
    // divided by it, so a format wider than the paper fits across.
    double fit = 1;
    double curY = 0;
    int totalPages = 0;
    int line = 0;
    bool bodyOnPage = false;
    double pageBodyTop = 0; // below the title and page header
    // Each page's body top and the height its page footer takes: a text
    // split over pages continues on pages made by others of its band.
    std::vector<double> bodyTops, footerHeights;
    // A page footer that came out taller than its page kept for it prints
    // its texts smaller instead of running off the paper.
    bool shrinkTexts = false;
    // How much taller than its cell a text printing smaller may still be.
    double shrinkRoom = 0;
    // printBand stopped a band that is to go whole onto the next page.
    bool bandCut = false;
    bool firstPass = true;
    QStringList layers;
    bool layersLoaded = false;
    // A size table's columns as wide as its figures and size codes need to
    // print at the readable size: its page is laid out wider and printed
    // smaller, as a format wider than the paper is. The widths stay as they
    // are for a round of passes; what its tables asked for, the next takes.
    QHash<const ReportObject *, std::vector<double>> tableWidths, wantedWidths;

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

    double paperBottom() const { return (page->height - page->marginBottom) / fit; }
    double bodyBottom() const { return paperBottom() - footerHeights.back(); }
    double bodyBottomOf(size_t p) const { return paperBottom() - footerHeights[p]; }

    // Prints the page footer bands from `top` down; where they end.
    double printPageFooters(double top)
    {
        double y = top;
        for (const ReportBand &b : page->bands) {
            if (b.type != BandType::PageFooter)
                continue;
            curY = y;
            printBand(b);
            y = curY;
        }
        return y;
    }

    // The height the page footer takes on the page just started, its texts
    // grown as this page's number and sums make them.
    double footerHeight()
    {
        double fixed = 0;
        bool any = false, table = false;
        for (const ReportBand &b : page->bands) {
            if (b.type != BandType::PageFooter)
                continue;
            any = true;
            fixed += b.height;
            for (const ReportObject &o : b.objects)
                table |= o.type == ReportObject::Type::CrossView;
        }
        if (!any || table || page->endless)
            return fixed;
        const size_t items = result.pages.back().items.size();
        const double keep = curY;
        const double y = printPageFooters(0);
        result.pages.back().items.resize(items);
        curY = keep;
        // Past half the body it would crowd the body out: it takes half and
        // its grown texts print smaller in it.
        const double body = (page->height - page->marginTop - page->marginBottom) / fit - fixed;
        return std::max(fixed, std::min(y, fixed + body / 2));
    }

    double fixedFooterHeight() const
    {
        double fixed = 0;
        for (const ReportBand &b : page->bands)
            fixed += b.type == BandType::PageFooter ? b.height : 0;
        return fixed;
    }

    // The highest band that prints below the page header.
    double tallestBodyBand() const
    {
        double tallest = 0;
        for (const ReportBand &b : page->bands)
            if (b.type == BandType::MasterData || b.type == BandType::Footer || b.type == BandType::ReportSummary)
                tallest = std::max(tallest, b.height);
        return tallest;
    }

    double marginLeft() const { return page->marginLeft / fit; }

    // What the paper leaves between the margins over what the bands need
    // across: below 1 when some object lies past the right margin.
    double fitOf(const ReportPage &p)
    {
        double right = 0;
        for (const ReportBand &b : p.bands)
            for (const ReportObject &o : b.objects) {
                double width = o.width;
                if (o.type == ReportObject::Type::CrossView) {
                    width = 0;
                    const std::vector<CrossColumn> columns = scriptedView(o).columns;
                    for (size_t i = 0; i < columns.size(); ++i)
                        width += columns[i].visible ? tableColumnWidth(o, columns, i) : 0;
                }
                right = std::max(right, o.left + besideGrownTable(b, o) + width);
            }
        const double room = p.width - p.marginLeft - p.marginRight;
        return room > 0 && right > room + 0.01 ? room / right : 1.0;
    }

    // The report's first page starts with its title, above the page header.
    void startPage(bool first = false)
    {
        PreparedPage p;
        p.width = page->width / fit;
        p.height = page->height / fit;
        p.paperScale = fit;
        p.landscape = page->width > page->height;
        result.pages.push_back(std::move(p));
        curY = pageBodyTop = page->marginTop / fit;
        bodyOnPage = false;
        const size_t pages = result.pages.size();
        bodyTops.resize(pages, pageBodyTop);
        footerHeights.resize(pages, 0);
        footerHeights[pages - 1] = footerHeight();
        if (first) {
            for (const ReportBand &b : page->bands)
                if (b.type == BandType::ReportTitle)
                    printBand(b);
        }
        // A title with a table that broke the page: the next page has its
        // header already.
        const double headerTop = curY;
        const size_t items = result.pages.back().items.size();
        double fixed = 0;
        for (const ReportBand &b : page->bands)
            if (b.type == BandType::PageHeader)
                fixed += b.height;
        for (int attempt = 0;; ++attempt) {
            for (const ReportBand &b : page->bands) {
                if (result.pages.size() != pages)
                    break;
                if (b.type == BandType::PageHeader)
                    printBand(b);
            }
            // Grown so far that no band of the body fits below it, every
            // page would print its lines past the bottom: its grown texts
            // print smaller, in the room the body leaves them, or at last
            // in their cells.
            if (page->endless || result.pages.size() != pages || attempt == 3
                || bodyBottom() - curY >= tallestBodyBand() - 1e-6)
                break;
            result.pages.back().items.resize(items);
            curY = headerTop;
            shrinkTexts = true;
            shrinkRoom = attempt == 0 ? std::max(0.0, bodyBottom() - headerTop - fixed - tallestBodyBand())
                : attempt == 1        ? shrinkRoom / 2
                                      : 0;
        }
        shrinkTexts = false;
        shrinkRoom = 0;
        if (result.pages.size() == pages)
            bodyTops[pages - 1] = pageBodyTop = curY;
        if (owner.OnProgress)
            owner.OnProgress(firstPass && owner.m_twoPass ? 1 : 2, static_cast<int>(result.pages.size()));
    }

    void finishPage()
    {
        const double top = page->endless ? curY : bodyBottom();
        const size_t items = result.pages.back().items.size();
        double y = top;
        // Its sums made it taller than the page kept for it, or it grew past
        // what a page keeps: its grown texts print smaller in the room kept.
        const double room = std::max(0.0, paperBottom() - top - fixedFooterHeight());
        for (int attempt = 0;; ++attempt) {
            y = printPageFooters(top);
            if (page->endless || y <= paperBottom() + 1e-6 || attempt == 3)
                break;
            result.pages.back().items.resize(items);
            shrinkTexts = true;
            shrinkRoom = attempt == 0 ? room : attempt == 1 ? room / 2 : 0;
        }
        shrinkTexts = false;
        shrinkRoom = 0;
        for (size_t i = 0; i < page->bands.size(); ++i)
            if (page->bands[i].type == BandType::PageFooter)
                resetAccsOf(static_cast<int>(i));
        if (page->endless)
            result.pages.back().height = y + page->marginBottom / fit;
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

    // Something of the body is on the page already: a band or table that
    // does not fit may go to the next page without leaving this one empty.
    bool bodyAbove(double y) const { return bodyOnPage || y > pageBodyTop + 1e-6; }

    void printBand(const ReportBand &band)
    {
        const double top = curY;
        const size_t startPage = result.pages.size() - 1;
        // The lowest point of the band on the page it ends on.
        size_t bottomPage = startPage;
        double bottom = top + band.height;
        const auto reach = [&](size_t p, double y) {
            if (p > bottomPage) {
                bottomPage = p;
                bottom = y;
            } else {
                bottom = std::max(bottom, y);
            }
        };
        // A table grows with its rows: what lies below it in the band moves
        // down with its bottom (onto the next page when it broke the page,
        // or when it no longer fits below it), so two tables one above the
        // other never overlap and nothing runs under the page footer.
        struct Grown {
            double designBottom, endY;
            bool table; // or a text split over pages
            size_t page;
        };
        std::vector<Grown> grown;
        // A text taller than its cell stretches what ends level with it,
        // so the row's frames stay one height.
        struct Placed {
            size_t page, item;
            double designTop, designBottom;
        };
        std::vector<Placed> placed;
        struct Stretch {
            size_t page;
            double designBottom, by;
        };
        std::vector<Stretch> stretches;
        const bool mayMoveOn = !page->endless && band.type != BandType::PageHeader && band.type != BandType::PageFooter;
        // While the band has not broken the page and something lies above it,
        // what runs past the body's bottom sends the whole band on (printWhole).
        const auto goesWhole = [&] { return mayMoveOn && bodyAbove(top) && result.pages.size() - 1 == startPage; };
        std::vector<const ReportObject *> objects;
        for (const ReportObject &obj : band.objects)
            objects.push_back(&obj);
        std::stable_sort(objects.begin(), objects.end(),
                         [](const ReportObject *a, const ReportObject *b) { return a->top < b->top; });
        for (const ReportObject *o : objects) {
            const ReportObject &obj = *o;
            const double x = marginLeft() + obj.left + besideGrownTable(band, obj);
            double y = top + obj.top;
            size_t onPage = startPage;
            Grown *above = nullptr;
            for (Grown &g : grown)
                if (g.designBottom <= obj.top + 1e-6
                    && (!above || g.designBottom > above->designBottom
                        || (g.designBottom == above->designBottom
                            && (g.page > above->page || (g.page == above->page && g.endY > above->endY)))))
                    above = &g; // of cells ending level, the one that grew most
            if (above) {
                y = above->endY + (obj.top - above->designBottom);
                onPage = above->page;
                const bool last = onPage == result.pages.size() - 1;
                if (!page->endless && (above->table || (mayMoveOn && !goesWhole()))
                    && obj.type != ReportObject::Type::CrossView && y + obj.height > bodyBottomOf(onPage) + 1e-6
                    && (last ? bodyAbove(y) : y > bodyTops[onPage] + 1e-6)) {
                    if (last)
                        newPage();
                    onPage = above->page = onPage + 1;
                    // What lies further below the same table keeps its distance.
                    y = bodyTops[onPage];
                    above->endY = y - (obj.top - above->designBottom);
                }
                reach(onPage, y + obj.height);
            }
            PreparedItem item;
            item.name = obj.name;
            item.rect = QRectF(x, y, obj.width, obj.height);
            item.frame = obj.frame;
            item.fill = obj.fill;
            switch (obj.type) {
            case ReportObject::Type::Text: {
                item.text = render(obj, obj.text, obj.displayFormat, obj.hideZeros, &item.value);
                const bool onePiece = item.value.isNumeric() || item.value.baseType() == varDate;
                if (item.value.isNumeric() && !item.text.isEmpty())
                    item.displayFormat = obj.displayFormat;
                else
                    item.value = Variant();
                item.font = obj.font;
                item.align = obj.align;
                item.rotation = obj.rotation;
                item.wordWrap = obj.wordWrap;
                if (item.rotation != 0 && !item.text.isEmpty()) {
                    fitTurned(item);
                    break;
                }
                if (!item.wordWrap && !item.text.contains(u'\n') && !item.text.isEmpty())
                    fitAcross(item, onePiece || shrinkTexts);
                if ((item.wordWrap || item.text.contains(u'\n')) && !item.text.isEmpty()) {
                    double by = TextHeightOf(item) - obj.height;
                    if (by > 0.01 && shrinkTexts) {
                        // Smaller until it takes no more than the room allowed.
                        for (int i = 0; i < 20 && by > shrinkRoom + 0.01; ++i) {
                            item.font.size *= std::clamp((obj.height + shrinkRoom) / (obj.height + by), 0.5, 0.95);
                            by = TextHeightOf(item) - obj.height;
                        }
                    }
                    if (by > 0.01 && !shrinkTexts && mayMoveOn && y + obj.height + by > bodyBottomOf(onPage) + 1e-6
                        && (onPage != startPage || !goesWhole())) {
                        // Taller than the page leaves it, and moving the band
                        // would not help: the rest of its lines go on the next
                        // pages.
                        const auto [endPage, endY] = splitText(item, onPage);
                        by = item.rect.height() - obj.height;
                        grown.push_back({obj.top + obj.height, endY, true, endPage});
                        if (by > 0.01)
                            stretches.push_back({onPage, obj.top + obj.height, by});
                        reach(endPage, endY);
                    } else if (by > 0.01) {
                        item.rect.setHeight(obj.height + by);
                        grown.push_back({obj.top + obj.height, y + obj.height + by, false, onPage});
                        stretches.push_back({onPage, obj.top + obj.height, by});
                        reach(onPage, y + obj.height + by);
                    }
                }
                break;
            }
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
            case ReportObject::Type::CrossView: {
                // A table would break the page under what already runs past
                // its bottom: the band goes whole to the next page instead.
                if (goesWhole() && std::any_of(placed.begin(), placed.end(), [&](const Placed &p) {
                        return p.page == startPage
                            && result.pages[p.page].items[p.item].rect.bottom() > bodyBottomOf(startPage) + 1e-6;
                    })) {
                    bandCut = true;
                    return;
                }
                const double end = printCrossView(obj, x, y);
                reach(result.pages.size() - 1, end);
                grown.push_back({obj.top + obj.height, end, true, result.pages.size() - 1});
                publishCrossSums(obj.name);
                continue;
            }
            }
            placed.push_back({onPage, result.pages[onPage].items.size(), obj.top, obj.top + obj.height});
            result.pages[onPage].items.push_back(std::move(item));
        }
        for (const Stretch &s : stretches)
            for (const Placed &p : placed) {
                QRectF &r = result.pages[p.page].items[p.item].rect;
                if (p.page == s.page && std::abs(p.designBottom - s.designBottom) < 0.01 && p.designTop < p.designBottom
                    && r.height() < p.designBottom - p.designTop + s.by)
                    r.setHeight(p.designBottom - p.designTop + s.by);
            }
        if (bottomPage == result.pages.size() - 1)
            curY = std::max(curY, bottom);
        if (band.type != BandType::PageHeader && band.type != BandType::PageFooter)
            bodyOnPage = true;
    }

    // The smallest type, in points, a text is made smaller to: about what a
    // receipt printer's 8 dots a millimetre still print legibly (a Chinese
    // character of 6 points is 17 dots high), and two thirds of the 9
    // points the shipped formats use.
    static constexpr double ReadablePoints = 6;

    // A line wider than its cell prints smaller rather than cut. A figure or
    // date (OnePiece), or a code without a space or a Chinese character to
    // break at, stays one line at whatever size; any other text that would
    // come out below the readable size (or its own, when it is set
    // smaller) wraps in its cell instead, and its row grows with it.
    static void fitAcross(PreparedItem &item, bool onePiece)
    {
        if (TextFitsAcross(item))
            return;
        const double width = item.rect.width(), size = item.font.size;
        item.font.size *= width / TextWidthOf(item) * 0.95;
        if (onePiece || item.font.size >= std::min(size, ReadablePoints) || width <= 0)
            return;
        PreparedItem wrapped = item;
        wrapped.font.size = size;
        wrapped.wordWrap = true;
        // Only a word wider than the cell by itself prints smaller.
        for (int i = 0; i < 20; ++i) {
            PreparedItem line = wrapped;
            double widest = 0;
            for (const QString &text : TextLinesOf(wrapped)) {
                line.text = text;
                widest = std::max(widest, TextWidthOf(line));
            }
            if (widest <= width)
                break;
            wrapped.font.size *= width / widest * 0.95;
        }
        if (TextLinesOf(wrapped).size() > 1)
            item = wrapped;
    }

    // A turned text does not grow its cell: one longer or taller than its
    // cell would run over its neighbours, or off the paper, so it prints
    // smaller until it fits.
    static void fitTurned(PreparedItem &item)
    {
        PreparedItem upright = item;
        if (item.rotation != 180)
            upright.rect = item.rect.transposed();
        const double across = upright.rect.width(), along = upright.rect.height();
        for (int i = 0; i < 20 && across > 0 && along > 0; ++i) {
            if (!upright.wordWrap && !TextFitsAcross(upright))
                upright.font.size *= across / TextWidthOf(upright) * 0.95;
            else if (const double h = TextHeightOf(upright); h > along + 0.01)
                upright.font.size *= std::clamp(along / h, 0.5, 0.95);
            else
                break;
        }
        item.font = upright.font;
    }

    // How many of Lines from From fit Height in Item's width: at least one,
    // so every page takes some, unless MayTakeNone (the page has other
    // things above, and the next page more room).
    static qsizetype linesThatFit(PreparedItem item, const QStringList &lines, qsizetype from, double height,
                                  bool mayTakeNone = false)
    {
        const auto heightOf = [&](qsizetype count) {
            item.text = lines.mid(from, count).join(u'\n');
            return TextHeightOf(item);
        };
        const qsizetype left = lines.size() - from;
        const double one = heightOf(1);
        qsizetype n = std::clamp<qsizetype>(static_cast<qsizetype>(height / std::max(one, 0.01)), 1, left);
        while (n > 1 && heightOf(n) > height + 1e-6)
            --n;
        while (n < left && heightOf(n + 1) <= height + 1e-6)
            ++n;
        return n == 1 && mayTakeNone && one > height + 1e-6 ? 0 : n;
    }

    // Item, placed on page Page and taller than what is left of it, keeps
    // the lines that fit there; the rest continue at the top of the next
    // pages' bodies. Returns the page and height where its last lines end.
    std::pair<size_t, double> splitText(PreparedItem &item, size_t page)
    {
        const QStringList lines = TextLinesOf(item);
        PreparedItem rest = item;
        qsizetype from = 0;
        double y = item.rect.top();
        for (PreparedItem *piece = &item;; piece = &rest) {
            const double room = std::max(0.0, bodyBottomOf(page) - y);
            const qsizetype n = linesThatFit(*piece, lines, from, room, y > bodyTops[page] + 1e-6);
            piece->text = lines.mid(from, n).join(u'\n');
            from += n;
            const bool done = from >= lines.size();
            piece->rect = QRectF(piece->rect.x(), y, piece->rect.width(), done ? TextHeightOf(*piece) : room);
            if (piece != &item)
                result.pages[page].items.push_back(*piece);
            if (done)
                return {page, y + piece->rect.height()};
            if (++page == result.pages.size())
                newPage();
            y = bodyTops[page];
        }
    }

    // Prints a band of the body where it fits: a band that grew with its
    // texts past the page's body goes whole onto the next page, Before (its
    // sums) done again there so this page's sums leave it out.
    void printWhole(const ReportBand &band, const std::function<void()> &before = {})
    {
        ensureSpace(band.height);
        const size_t pages = result.pages.size();
        const size_t items = result.pages.back().items.size();
        const double top = curY;
        const bool onPage = bodyOnPage;
        struct Sums {
            Decimal sum, min, max;
            int count;
        };
        std::vector<Sums> sums;
        if (!page->endless) {
            sums.reserve(accs.size());
            for (const Accumulator &a : accs)
                sums.push_back({a.sum, a.min, a.max, a.count});
        }
        if (before)
            before();
        printBand(band);
        if (!std::exchange(bandCut, false)
            && (page->endless || result.pages.size() != pages || curY <= bodyBottom() + 1e-6 || !bodyAbove(top)))
            return;
        result.pages.back().items.resize(items);
        for (size_t i = 0; i < sums.size(); ++i) {
            accs[i].sum = sums[i].sum;
            accs[i].min = sums[i].min;
            accs[i].max = sums[i].max;
            accs[i].count = sums[i].count;
        }
        curY = top;
        bodyOnPage = onPage;
        newPage();
        if (before)
            before();
        printBand(band);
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
            printWhole(band, [&] { accumulate(index); });
        }
        restoreRow(ds);
    }

    // After a band ran over a dataset, its fields read the caller's row again.
    void restoreRow(int ds)
    {
        ClientDataSet &data = *clones[static_cast<size_t>(ds)];
        const int row = startRows[static_cast<size_t>(ds)];
        if (row >= 1 && row <= data.RecordCount())
            data.SetRecNo(row);
        else if (data.Active())
            data.First();
    }

    void runPass()
    {
        result = PreparedReport();
        bodyTops.clear();
        footerHeights.clear();
        for (Accumulator &a : accs)
            a.reset();
        for (const ReportPage &p : format.pages) {
            page = &p;
            fit = fitOf(p);
            startPage(true);
            for (size_t i = 0; i < p.bands.size(); ++i) {
                const ReportBand &b = p.bands[i];
                if (b.type == BandType::MasterData) {
                    printMaster(static_cast<int>(i), b);
                } else if (b.type == BandType::Footer) {
                    printWhole(b);
                    resetAccsOf(static_cast<int>(i));
                }
            }
            for (const ReportBand &b : p.bands) {
                if (b.type == BandType::ReportSummary)
                    printWhole(b);
            }
            finishPage();
        }
    }

    // Cross view --------------------------------------------------------

    // Each size table is a script object under its name before anything
    // prints: scripts may set NewPageShowTitle, ShowTitle, RecordCount and
    // per column Visible, IsGroupCol, IsTotal2 and IsTotal3, which the table
    // prints by; after it printed, Columns[i].SumValue3 holds its sums.
    void publishViews()
    {
        QJSEngine &engine = script->Engine();
        for (const ReportPage &p : format.pages)
            for (const ReportBand &b : p.bands)
                for (const ReportObject &o : b.objects) {
                    if (o.type != ReportObject::Type::CrossView || o.name.isEmpty())
                        continue;
                    const CrossViewProps &v = o.cross;
                    QJSValue columns = engine.newArray(static_cast<uint>(v.columns.size()));
                    for (size_t i = 0; i < v.columns.size(); ++i) {
                        const CrossColumn &c = v.columns[i];
                        QJSValue column = engine.newObject();
                        column.setProperty(QStringLiteral("Visible"), c.visible);
                        column.setProperty(QStringLiteral("IsGroupCol"), c.isGroupCol);
                        column.setProperty(QStringLiteral("IsTotal2"), c.isTotal2);
                        column.setProperty(QStringLiteral("IsTotal3"), c.isTotal3);
                        column.setProperty(QStringLiteral("SumValue3"), 0);
                        columns.setProperty(static_cast<quint32>(i), column);
                    }
                    QJSValue view = engine.newObject();
                    view.setProperty(QStringLiteral("NewPageShowTitle"), v.newPageShowTitle);
                    view.setProperty(QStringLiteral("ShowTitle"), v.showTitle);
                    view.setProperty(QStringLiteral("RecordCount"), v.recordCount);
                    view.setProperty(QStringLiteral("Columns"), columns);
                    engine.globalObject().setProperty(o.name, view);
                }
    }

    // The table as the scripts left it.
    CrossViewProps scriptedView(const ReportObject &obj)
    {
        CrossViewProps v = obj.cross;
        const QJSValue view = script->Engine().globalObject().property(obj.name);
        if (obj.name.isEmpty() || !view.isObject())
            return v;
        const auto flag = [](const QJSValue &Of, const char *Name, bool &Into) {
            const QJSValue value = Of.property(QLatin1String(Name));
            if (!value.isUndefined())
                Into = value.toBool();
        };
        flag(view, "NewPageShowTitle", v.newPageShowTitle);
        flag(view, "ShowTitle", v.showTitle);
        if (const QJSValue count = view.property(QStringLiteral("RecordCount")); count.isNumber())
            v.recordCount = std::max(1, count.toInt());
        const QJSValue columns = view.property(QStringLiteral("Columns"));
        for (size_t i = 0; i < v.columns.size(); ++i) {
            const QJSValue column = columns.property(static_cast<quint32>(i));
            if (!column.isObject())
                continue;
            flag(column, "Visible", v.columns[i].visible);
            flag(column, "IsGroupCol", v.columns[i].isGroupCol);
            flag(column, "IsTotal2", v.columns[i].isTotal2);
            flag(column, "IsTotal3", v.columns[i].isTotal3);
        }
        return v;
    }

    void publishCrossSums(const QString &name)
    {
        auto it = owner.m_crossSums.find(name);
        if (it == owner.m_crossSums.end() || name.isEmpty())
            return;
        QJSEngine &engine = script->Engine();
        QJSValue view = engine.globalObject().property(name);
        if (!view.isObject()) {
            view = engine.newObject();
            engine.globalObject().setProperty(name, view);
        }
        QJSValue columns = view.property(QStringLiteral("Columns"));
        if (!columns.isArray()) {
            columns = engine.newArray(static_cast<uint>(it->second.sumValue3.size()));
            view.setProperty(QStringLiteral("Columns"), columns);
        }
        for (size_t i = 0; i < it->second.sumValue3.size(); ++i) {
            QJSValue column = columns.property(static_cast<quint32>(i));
            if (!column.isObject()) {
                column = engine.newObject();
                columns.setProperty(static_cast<quint32>(i), column);
            }
            column.setProperty(QStringLiteral("SumValue3"), ToScriptValue(engine, Variant(it->second.sumValue3[i])));
        }
    }

    double tableColumnWidth(const ReportObject &obj, const std::vector<CrossColumn> &columns, size_t i) const
    {
        const auto it = tableWidths.constFind(&obj);
        return it != tableWidths.cend() && i < it->size() ? std::max(columns[i].width, (*it)[i]) : columns[i].width;
    }

    // How far right of its place Obj prints: as far as a table beside it on
    // its left grew, so the table does not run over it.
    double besideGrownTable(const ReportBand &band, const ReportObject &obj)
    {
        double by = 0;
        for (const ReportObject &t : band.objects) {
            if (&t == &obj || t.type != ReportObject::Type::CrossView || !tableWidths.contains(&t))
                continue;
            const std::vector<CrossColumn> columns = scriptedView(t).columns;
            double designed = 0, laid = 0;
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i].visible) {
                    designed += columns[i].width;
                    laid += tableColumnWidth(t, columns, i);
                }
            if (laid > designed + 0.01 && obj.left >= t.left + designed - 0.01 && obj.top < t.top + t.height
                && t.top < obj.top + obj.height)
                by = std::max(by, laid - designed);
        }
        return by;
    }

    double printCrossView(const ReportObject &obj, double originX, double originY);
};

} // namespace quendix
