#include "client/queries/QueryPrinting.h"

#include "client/core/ClientClock.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/ShellHooks.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QPainter>
#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QTextDocument>
#include <QWidget>

namespace quendix {

namespace {

QString escaped(const QString &Text)
{
    return Text.toHtmlEscaped();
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
            painter.setViewport(page.x(), page.y(), size.width(), size.height());
            painter.setWindow(chart->rect());
            chart->render(&painter);
            painter.end();
        });
        preview.exec();
        return;
    }
    const QueryPrintTable &t = Request.table;
    QString html = QStringLiteral("<p align=center>") + escaped(Request.title) + QStringLiteral("</p><h2 align=center>")
        + escaped(Request.summary) + QStringLiteral("</h2>");
    if (!Request.filter.isEmpty())
        html += QStringLiteral("<p>") + escaped(Request.filter) + QStringLiteral("</p>");
    html += QStringLiteral("<table border=1 cellspacing=0 cellpadding=2><tr>");
    for (const QString &c : t.captions)
        html += QStringLiteral("<th>") + escaped(c) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    const auto cells = [&](const QStringList &Cells, bool Bold) {
        QString row = QStringLiteral("<tr>");
        for (const QString &c : Cells)
            row += (Bold ? QStringLiteral("<td align=right><b>") : QStringLiteral("<td>")) + escaped(c)
                + (Bold ? QStringLiteral("</b></td>") : QStringLiteral("</td>"));
        return row + QStringLiteral("</tr>");
    };
    for (const QueryPrintTable::Row &r : t.rows) {
        if (r.group)
            html += QStringLiteral("<tr><td colspan=%1><b>").arg(t.captions.size()) + escaped(r.cells.value(0))
                + QStringLiteral("</b></td></tr>");
        else
            html += cells(r.cells, r.footer);
    }
    if (!t.footer.isEmpty())
        html += cells(t.footer, true);
    const QString user = GETVALUE(QStringLiteral("Users"), QStringLiteral("Nbr"), QStringLiteral("UserId"),
                                  {Variant(Session().PUB_UserId)})
                             .toString();
    html += QStringLiteral("</table><p>制表人：") + escaped(user) + QStringLiteral("　　制表日期：")
        + ClientNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("</p>");
    QTextDocument document;
    document.setHtml(html);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&document](QPrinter *Printer) { document.print(Printer); });
    preview.exec();
}

} // namespace quendix
