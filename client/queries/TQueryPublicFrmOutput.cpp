/*
 * Takes the result out of the window as a workbook, a printed table, a printed chart or through
 * stored formats. Print fills one QueryPrintRequest and picks the route: the format choice is
 * tested first, then the chart pages, and otherwise the table is copied from the view's model,
 * cell by cell. printFormats hands over whole datasets instead, using a sorted copy when the view
 * is sorted. The export and Print both refuse until a query has run.
 */
#include "client/queries/TQueryPublicFrm.h"

#include "client/queries/QueryExcelExport.h"
#include "client/queries/QueryFilterBar.h"
#include "client/queries/QueryGridModel.h"
#include "client/queries/QueryPrinting.h"
#include "client/queries/QueryViewModels.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>
#include <QUrl>

// What leaves the query window: the workbook and the two print paths.
namespace quendix {

void TQueryPublicFrm::ExportExcel(QString FileName)
{
    const Level L = CurrentLevel();
    LevelView &v = m_views[L];
    if (!m_ran)
        throw Exception(QStringLiteral("对不起,您没有执行查询.不能导出"));
    if (FileName.isEmpty()) {
        // No value means the user cancelled, and nothing is written. The extension is added just
        // to a name chosen here; a name passed in by the caller is used as it stands.
        const std::optional<QString> chosen =
            Prompts().saveFileName(QStringLiteral("请输入文件名"), QString(), QStringLiteral("Excel文件(*.XLSX)"));
        if (!chosen)
            return;
        FileName = *chosen;
        if (!FileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
            FileName += QStringLiteral(".xlsx");
    }
    WriteQueryWorkbook(FileName, windowTitle(), *v.data, visibleColumns(L), ShownRows(L));
    // Opened with the desktop's program for the file, as a double-click would.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(FileName)))
        ShowWarning(QStringLiteral("已导出到“%1”，但没有能打开它的程序").arg(FileName));
}

// Each part starts with a semicolon, and Print cuts off the first one with mid(1): ";A：x;B：y"
// becomes "A：x;B：y". Type 1 prints two times as a range, type 2 one time, types 3 and 0 a text;
// other types are left out, as is a text equal to "所有".
QString TQueryPublicFrm::ConditionSummary() const
{
    QString summary;
    for (const QueryConditions::Condition &c : m_query->Conditions().Items()) {
        const QString caption = c.Row.Caption + QStringLiteral("：");
        switch (c.Row.Type) {
        case 1:
            summary += u';' + caption + c.Values[0]->DateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                + QStringLiteral("到") + c.Values[1]->DateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            break;
        case 2:
            summary += u';' + caption + c.Values[0]->DateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            break;
        case 3:
        case 0: {
            const QString text = c.Row.Type == 3 ? c.Values[0]->DisplayText() : c.Values[0]->Text();
            if (text != QStringLiteral("所有"))
                summary += u';' + caption + text;
            break;
        }
        default: break;
        }
    }
    return summary;
}

void TQueryPublicFrm::Print()
{
    if (!m_ran)
        throw Exception(QStringLiteral("对不起,您没有执行查询.不能打印"));
    QueryPrintRequest request;
    request.queryNo = m_query->Definition().QueryNo;
    request.title = windowTitle();
    request.summary = ConditionSummary().mid(1);
    request.conditions = &m_query->Conditions();
    request.parent = this;
    // Tested before the page, so the stored formats are used even while a chart page is open.
    if (m_printPath->currentIndex() == 1) {
        printFormats(request);
        return;
    }
    if (m_pages->currentIndex() > 0) {
        request.chart = m_pages->currentWidget()->findChild<QWidget *>(QStringLiteral("Chart"));
        PrintQuery(request);
        return;
    }
    const Level L = CurrentLevel();
    const LevelView &v = m_views[L];
    // The view's own model is read, so sorting, filtering and grouping are printed as shown.
    QAbstractItemModel *model = v.view->model();
    std::vector<int> columns;
    for (const QueryColumn &c : visibleColumns(L)) {
        // The column numbers are kept because the same list later picks the cells of the rows and
        // of the footer strip, which keeps all three aligned.
        columns.push_back(v.look->ColumnOfField(c.FieldEn));
        // The size grid's spread columns are titled by their sizes, one per
        // layer, as the workbook titles them; their fields carry no title.
        const bool spread = L == SizeLevel
            && (c.FieldEn.startsWith(QStringLiteral("DTL_CM")) || c.FieldEn.startsWith(QStringLiteral("DTL_JX")));
        request.table.captions.append(spread ? c.FieldCn
                                             : model->headerData(columns.back(), Qt::Horizontal).toString());
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        QueryPrintTable::Row row;
        const QueryGroupModel::RowKind kind = grouped(L) ? v.group->KindOfRow(r) : QueryGroupModel::DataRow;
        row.group = kind == QueryGroupModel::GroupRow;
        row.footer = kind == QueryGroupModel::FooterRow;
        // A group row has one cell holding its group text, while data and footer rows have one
        // cell per printed column.
        if (row.group)
            row.cells.append(model->index(r, 0).data(QueryGroupModel::GroupTextRole).toString());
        else
            for (int c : columns)
                row.cells.append(model->index(r, c).data().toString());
        request.table.rows.push_back(row);
    }
    if (v.footer->isVisible()) {
        for (int c : columns) {
            // A column without a footer item still adds an empty text, so later footers stay under
            // their columns.
            const QTableWidgetItem *item = v.footer->item(0, c);
            request.table.footer.append(item ? item->text() : QString());
        }
    }
    if (m_filterCheck->isChecked())
        request.filter = v.filter->Text();
    // Painted at once: building the pages holds the event loop.
    request.progress = [this](const QString &Text) {
        m_progress->setText(Text);
        m_progress->repaint();
        Q_EMIT ProgressShown(Text);
    };
    PrintQuery(request);
}

// The stored formats see the result in the 明细 view's order (the report
// reads its own copy of a dataset's rows, so the copy is made in that
// order), its fields labelled with the column captions.
void TQueryPublicFrm::printFormats(QueryPrintRequest &Request)
{
    const LevelView &v = m_views[DetailLevel];
    for (const QueryColumn &c : visibleColumns(DetailLevel)) {
        // The labels are set on m_items itself; the sorted copy takes them from there.
        if (Field *f = m_items.FindField(c.FieldEn))
            f->SetDisplayLabel(c.FieldCn);
    }
    // Declared outside the block below because Request holds a pointer to it until PrintQuery has
    // run.
    ClientDataSet sortedItems;
    ClientDataSet *items = &m_items;
    const int sorted = v.sort->sortColumn();
    const QString field = sorted >= 0 ? v.look->FieldOfColumn(sorted) : QString();
    if (!field.isEmpty()) {
        const bool down = v.sort->sortOrder() == Qt::DescendingOrder;
        m_items.DisableControls();
        // Leaving the block, also by an exception, drops the index, returns to the first row and
        // enables the controls again. This happens before PrintQuery, which by then reads the
        // copy.
        struct Unsort {
            ClientDataSet &d;
            ~Unsort()
            {
                d.DeleteIndexes();
                d.First();
                d.EnableControls();
            }
        } unsort{m_items};
        // The third value repeats the field for a descending sort and is empty for an ascending
        // one.
        m_items.AddIndex({QStringLiteral("SortIndexEh"), field, down ? field : QString(), false, false});
        m_items.SetIndexName(QStringLiteral("SortIndexEh"));
        for (int f = 0; f < m_items.FieldCount(); ++f) {
            FieldDef d = m_items.FieldDefs().at(f);
            // The definition gets the live field's label, so the copy carries the caption set
            // above.
            d.displayLabel = m_items.Fields(f).DisplayLabel();
            sortedItems.AddFieldDef(d);
        }
        sortedItems.CreateDataSet();
        for (m_items.First(); !m_items.Eof(); m_items.Next()) {
            sortedItems.Append();
            for (int f = 0; f < m_items.FieldCount(); ++f)
                sortedItems.Fields(f).SetAsVariant(m_items.Fields(f).AsVariant());
            sortedItems.Post();
        }
        // Makes the copied rows plain data instead of pending inserts.
        sortedItems.MergeChangeLog();
        sortedItems.First();
        items = &sortedItems;
    }
    Request.formats = true;
    Request.dataSets.emplace_back(QStringLiteral("BSITEM"), items);
    if (HasLevels())
        Request.dataSets.emplace_back(QStringLiteral("BsItemGroup"), &m_groups);
    // The size grid is passed on if its dataset is open.
    if (m_sizeGrid.Active())
        Request.dataSets.emplace_back(QStringLiteral("BsItemVQ"), &m_sizeGrid);
    PrintQuery(Request);
}

} // namespace quendix
