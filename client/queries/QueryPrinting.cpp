#include "client/queries/QueryPrinting.h"

#include "client/core/ClientClock.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/ShellHooks.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QPrinter>
#include <QPrintPreviewDialog>
#include <QTableView>
#include <QTextDocument>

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
    ClientDataSet &rows = *Request.rows;
    if (Request.formats) {
        const auto &hook = CurrentShellHooks().printWithFormat;
        if (!hook)
            throw Exception(QStringLiteral("对不起，打印功能不可用"));
        for (const QueryColumn &c : Request.columns) {
            if (Field *f = rows.FindField(c.FieldEn))
                f->SetDisplayLabel(c.FieldCn);
        }
        ClientDataSet where;
        if (Request.conditions)
            BuildConditionRows(*Request.conditions, where);
        std::vector<std::pair<QString, ClientDataSet *>> sets;
        if (where.FieldCount() > 0)
            sets.emplace_back(QStringLiteral("条件明细"), &where);
        sets.emplace_back(QStringLiteral("查询明细"), &rows);
        hook(Request.queryNo, sets);
        return;
    }
    // The grid as shown: its visible columns (costs left out) in a table.
    QString html = QStringLiteral("<h2 align=center>") + escaped(Request.title) + QStringLiteral("</h2><p>")
        + escaped(Request.summary) + QStringLiteral("</p><table border=1 cellspacing=0 cellpadding=2><tr>");
    for (const QueryColumn &c : Request.columns)
        html += QStringLiteral("<th>") + escaped(c.FieldCn) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (rows.First(); !rows.Eof(); rows.Next()) {
        html += QStringLiteral("<tr>");
        for (const QueryColumn &c : Request.columns) {
            Field *f = rows.FindField(c.FieldEn);
            html += QStringLiteral("<td>") + escaped(f ? f->DisplayText() : QString()) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    const QString user = GETVALUE(QStringLiteral("Users"), QStringLiteral("Nbr"), QStringLiteral("UserId"),
                                  {Variant(Session().PUB_UserId)})
                             .toString();
    html += QStringLiteral("</table><p>制表人：") + escaped(user) + QStringLiteral("　　制表日期：")
        + ClientNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("</p>");
    QTextDocument document;
    document.setHtml(html);
    QPrinter printer;
    QPrintPreviewDialog preview(&printer, Request.grid);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&document](QPrinter *Printer) { document.print(Printer); });
    preview.exec();
}

} // namespace quendix
