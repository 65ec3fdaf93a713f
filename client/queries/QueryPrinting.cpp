#include "client/queries/QueryPrinting.h"

#include "client/core/ClientClock.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/PdfTextLayer.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QTextDocument>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

QString escaped(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// A figure, code or date never breaks over lines in its cell; texts with
// spaces or Chinese wrap as they read.
bool keptWhole(const QString &Text)
{
    return std::none_of(Text.begin(), Text.end(), [](QChar c) {
        return c.isSpace() || c.script() == QChar::Script_Han || c.unicode() >= 0x3000;
    });
}

} // namespace

void BuildConditionRows(const QueryConditions &Conditions, ClientDataSet &Rows)
{
    if (Rows.Active())
        Rows.Close();
    Rows.ClearFieldDefs();
    std::vector<Variant> values;
    const auto text = [&](const QString &Name, const QString &Label, const QString &Value) {
        FieldDef d{Name, FieldType::ftString, int32_t(Value.size() + 2)};
        d.displayLabel = Label;
        Rows.AddFieldDef(d);
        values.emplace_back(Value);
    };
    const auto date = [&](const QString &Name, const QString &Label, const QDateTime &Value) {
        FieldDef d{Name, FieldType::ftDateTime};
        d.displayLabel = Label;
        Rows.AddFieldDef(d);
        values.push_back(Variant::fromDate(DateTimeValue::fromQDateTime(Value)));
    };
    for (const QueryConditions::Condition &c : Conditions.Items()) {
        const QString n = c.Row.Name;
        const QString caption = c.Row.Caption;
        switch (c.Row.Type) {
        case 1:
            date(n + QStringLiteral("_VALUE1"), caption + u'1', c.Values[0]->DateTime());
            date(n + QStringLiteral("_VALUE2"), caption + u'2', c.Values[1]->DateTime());
            break;
        case 2: date(n + QStringLiteral("_VALUE"), caption, c.Values[0]->DateTime()); break;
        case 3:
            text(n + QStringLiteral("_VALUE1"), caption + u'1', c.Values[0]->Text());
            text(n + QStringLiteral("_VALUE2"), caption + u'2', c.Values[0]->DisplayText());
            break;
        case 0:
            text(n + QStringLiteral("_VALUE1"), caption + u'1', c.Values[0]->Text());
            text(n + QStringLiteral("_VALUE2"), caption + u'2', c.Values[0]->BakText());
            break;
        default: break;
        }
    }
    Rows.CreateDataSet();
    if (values.empty())
        return;
    Rows.Append();
    for (int f = 0; f < int(values.size()); ++f)
        Rows.Fields(f).SetAsVariant(values[f]);
    Rows.Post();
    Rows.MergeChangeLog();
}

void PrintQuery(const QueryPrintRequest &Request)
{
    if (Request.formats) {
        const auto &hook = CurrentShellHooks().printWithFormat;
        if (!hook)
            throw Exception(QStringLiteral("对不起，打印功能不可用"));
        ClientDataSet where;
        if (Request.conditions)
            BuildConditionRows(*Request.conditions, where);
        std::vector<std::pair<QString, ClientDataSet *>> sets;
        if (where.FieldCount() > 0)
            sets.emplace_back(QStringLiteral("QueryWhere"), &where);
        sets.insert(sets.end(), Request.dataSets.begin(), Request.dataSets.end());
        hook(Request.queryNo, sets);
        return;
    }
    QPrinter printer;
    QPrintPreviewDialog preview(&printer, Request.parent);
    preview.setObjectName(QStringLiteral("QueryPrintPreview"));
    if (Request.chart) {
        QWidget *chart = Request.chart;
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [chart](QPrinter *Printer) {
            QPainter painter;
            if (!painter.begin(Printer))
                return;
            const QRect page = painter.viewport();
            const QSize size = chart->size().scaled(page.size(), Qt::KeepAspectRatio);
            // Each copy where the printer makes none itself (a PDF file).
            const int copies = Printer->supportsMultipleCopies() ? 1 : std::max(1, Printer->copyCount());
            for (int n = 0; n < copies; ++n) {
                if (n > 0 && !Printer->newPage())
                    break;
                painter.setViewport(page.x(), page.y(), size.width(), size.height());
                painter.setWindow(chart->rect());
                chart->render(&painter);
            }
            painter.end();
        });
        preview.exec();
        return;
    }
    const QueryPrintTable &t = Request.table;
    // The whole table, or (to find its width) only the rows of the widest cells.
    const auto tableHtml = [&](const std::vector<const QueryPrintTable::Row *> *Only) {
        QString html = QStringLiteral("<h2 align=center>") + escaped(Request.summary) + QStringLiteral("</h2>");
        if (!Request.filter.isEmpty())
            html += QStringLiteral("<p>") + escaped(Request.filter) + QStringLiteral("</p>");
        // The head row is repeated on every page the table spans.
        html += QStringLiteral("<table border=1 cellspacing=0 cellpadding=2><thead><tr>");
        for (const QString &c : t.captions)
            html += QStringLiteral("<th>") + escaped(c) + QStringLiteral("</th>");
        html += QStringLiteral("</tr></thead>");
        const auto cells = [&](const QStringList &Cells, bool Bold) {
            QString row = QStringLiteral("<tr>");
            for (const QString &c : Cells)
                row += QStringLiteral("<td") + (Bold ? QStringLiteral(" align=right") : QString())
                    + (keptWhole(c) ? QStringLiteral(" style=\"white-space:nowrap\">") : QStringLiteral(">"))
                    + (Bold ? QStringLiteral("<b>") : QString()) + escaped(c)
                    + (Bold ? QStringLiteral("</b></td>") : QStringLiteral("</td>"));
            return row + QStringLiteral("</tr>");
        };
        const auto row = [&](const QueryPrintTable::Row &r) {
            if (r.group)
                html += QStringLiteral("<tr><td colspan=%1><b>").arg(t.captions.size()) + escaped(r.cells.value(0))
                    + QStringLiteral("</b></td></tr>");
            else
                html += cells(r.cells, r.footer);
        };
        if (Only)
            for (const QueryPrintTable::Row *r : *Only)
                row(*r);
        else
            for (const QueryPrintTable::Row &r : t.rows)
                row(r);
        if (!t.footer.isEmpty())
            html += cells(t.footer, true);
        return html + QStringLiteral("</table>");
    };
    const QString maker = QStringLiteral("制表人：")
        + GETVALUE(QStringLiteral("Users"), QStringLiteral("Nbr"), QStringLiteral("UserId"),
                   {Variant(Session().PUB_UserId)})
              .toString();
    const QString made = QStringLiteral("制表日期：") + ClientNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QTextDocument document;
    // Figures and codes break only between words: a table wider than the
    // page is printed smaller rather than its numbers split over lines.
    QTextOption wrap = document.defaultTextOption();
    wrap.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(wrap);
    const QString html = tableHtml(nullptr);
    const auto progress = [&Request](const QString &Text) {
        if (Request.progress)
            Request.progress(Text);
    };
    // The width the table needs on a page of Body, from a document of the
    // rows holding each column's widest cell (as the printer measures them)
    // and the rows outside the columns.
    const auto tableWidth = [&](QPrinter *Printer, const QSizeF &Body) {
        QFont bold = document.defaultFont();
        bold.setBold(true);
        const QFontMetricsF plain(document.defaultFont(), Printer), strong(bold, Printer);
        const auto least = [](const QString &Text, const QFontMetricsF &Metrics) {
            if (keptWhole(Text))
                return Metrics.horizontalAdvance(Text);
            qreal most = 0;
            for (const QString &word : Text.split(u' ', Qt::SkipEmptyParts))
                most = std::max(most, Metrics.horizontalAdvance(word));
            return most;
        };
        std::vector<std::pair<qreal, const QueryPrintTable::Row *>> widest(t.captions.size() + 1, {-1, nullptr});
        for (const QueryPrintTable::Row &r : t.rows) {
            const QFontMetricsF &metrics = r.group || r.footer ? strong : plain;
            for (qsizetype c = 0; c < r.cells.size() && !r.group; ++c)
                if (const qreal w = least(r.cells[c], metrics); c < t.captions.size() && w > widest[c].first)
                    widest[c] = {w, &r};
            if (r.group)
                if (const qreal w = least(r.cells.value(0), metrics); w > widest.back().first)
                    widest.back() = {w, &r};
        }
        std::vector<const QueryPrintTable::Row *> rows;
        for (const auto &w : widest)
            if (w.second && std::find(rows.begin(), rows.end(), w.second) == rows.end())
                rows.push_back(w.second);
        QTextDocument probe;
        probe.setDefaultTextOption(document.defaultTextOption());
        probe.setDefaultFont(document.defaultFont());
        probe.setHtml(tableHtml(&rows));
        probe.documentLayout()->setPaintDevice(Printer);
        probe.setPageSize(Body);
        return probe.size().width();
    };
    struct Layout {
        QSizeF page;
        int dpiX = 0, dpiY = 0;
        bool operator==(const Layout &) const = default;
    };
    Layout laidFor;
    double scale = 1;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *Printer) {
        QPainter painter;
        if (!painter.begin(Printer))
            return;
        // Laid out in the printer's own units, so text measures as it prints.
        const QRectF page(QPointF(0, 0), QSizeF(painter.viewport().size()));
        const qreal band = QFontMetricsF(document.defaultFont(), Printer).height() * 2;
        const QRectF head(page.left(), page.top(), page.width(), band);
        const QRectF foot(page.left(), page.bottom() - band, page.width(), band);
        const QSizeF body(page.width(), page.height() - 2 * band);
        // The preview and the print ask for the same pages: a layout of a
        // long table takes minutes, so it is kept while the page and the
        // printer's resolution are the same.
        const Layout wanted{page.size(), Printer->logicalDpiX(), Printer->logicalDpiY()};
        if (!(laidFor == wanted)) {
            // The table goes in once its page is set: each change of the
            // page, device or text lays all of it out anew.
            document.clear();
            document.documentLayout()->setPaintDevice(Printer);
            // Laid out on a page as much wider as the table needs, drawn
            // smaller. The width is found on the rows of each column's widest
            // cell, which set the table's width, rather than by laying the
            // whole table out once more; checked on the whole as laid out.
            scale = 1;
            if (const qreal width = tableWidth(Printer, body); width > body.width() + 0.5)
                scale = body.width() / width;
            document.setPageSize(body / scale);
            document.setHtml(html);
            for (int i = 0; i < 3 && document.size().width() > body.width() / scale + 0.5; ++i) {
                scale = body.width() / document.size().width();
                document.setPageSize(body / scale);
            }
            laidFor = wanted;
        }
        const QSizeF laid = body / scale;
        const int pages = document.pageCount();
        // The print dialog's range, in as many copies as it asks for where
        // the printer makes none itself (a PDF file).
        int first = 0, last = pages - 1;
        if (Printer->printRange() == QPrinter::PageRange && Printer->fromPage() > 0) {
            first = std::min(pages, Printer->fromPage()) - 1;
            last = Printer->toPage() > 0 ? std::min(pages, Printer->toPage()) - 1 : pages - 1;
        }
        const int copies = Printer->supportsMultipleCopies() ? 1 : std::max(1, Printer->copyCount());
        std::vector<int> order;
        for (int n = 0; n < copies * (last - first + 1); ++n)
            order.push_back(Printer->collateCopies() ? first + n % (last - first + 1) : first + n / copies);
        painter.setFont(QFont(document.defaultFont(), Printer));
        for (size_t n = 0; n < order.size(); ++n) {
            const int i = order[n];
            if (n > 0 && !Printer->newPage())
                break;
            painter.drawText(head, Qt::AlignHCenter | Qt::AlignVCenter, Request.title);
            painter.save();
            painter.translate(0, band);
            painter.scale(scale, scale);
            painter.translate(0, -i * laid.height());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(QPointF(0, i * laid.height()), laid);
            painter.setClipRect(context.clip);
            document.documentLayout()->draw(&painter, context);
            painter.restore();
            painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, maker);
            painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, made);
            progress(QStringLiteral("正在整理打印数据...%1%").arg(qRound((n + 1) * 100.0 / order.size())));
        }
        if (painter.end() && Printer->outputFormat() == QPrinter::PdfFormat && !Printer->outputFileName().isEmpty()) {
            QStringList texts{Request.title, Request.summary, Request.filter, maker, made};
            texts += t.captions + t.footer;
            for (const QueryPrintTable::Row &r : t.rows)
                texts += r.cells;
            const QString all = texts.join(u' ');
            QFont bold = document.defaultFont();
            bold.setBold(true);
            // Called back by the preview: what fails is told here, not thrown through it.
            try {
                AddSupplementaryCharactersToPdfText(Printer->outputFileName(),
                                                    {{document.defaultFont(), all}, {bold, all}});
            } catch (const Exception &e) {
                Prompts().message(MessageKind::Warning, QStringLiteral("警告"), e.message());
            }
        }
        progress(QString());
    });
    preview.exec();
}

} // namespace quendix
