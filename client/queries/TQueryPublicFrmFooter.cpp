/*
 * Each view has a strip whose row 0 holds the totals. refreshFooter empties it, writes the
 * catalogue sums and the size sums, then lets a script's footer kind replace single cells, and
 * shows the strip if a cell was filled. Each cell carries its field name in the user role, so
 * FooterText finds a text by field and not by position. Cost columns give a fixed no-permission
 * text to users who may not see costs, in the catalogue sums as in the script kinds that read
 * values.
 */
#include "client/queries/TQueryPublicFrm.h"

#include "client/queries/QueryGridModel.h"
#include "client/queries/QueryViewModels.h"
#include "client/scripting/ScriptGridEh.h"
#include "foundation/Decimal.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Field.h"

#include <QTableView>
#include <QTableWidget>

// The footers under the query window's views: the catalogue's sums over the
// rows shown, the spread size columns, and the footer kinds scripts set.
namespace quendix {

namespace {

const QString NoRight = QStringLiteral("无权限");

} // namespace

// Rows holds dataset row numbers, not view rows, because they go straight to ReadRow. The cost
// check comes before any value is read; a field the dataset lacks gives an empty text.
QString TQueryPublicFrm::sumText(Level L, const QueryColumn &Column, const std::vector<int> &Rows) const
{
    if (Column.HasQx && !m_mayseeCosts)
        return NoRight;
    ClientDataSet &data = *m_views[L].data;
    Field *f = data.FindField(Column.FieldEn);
    if (!f)
        return QString();
    Decimal sum;
    for (int r : Rows)
        data.ReadRow(r, [&] { sum = sum + f->AsDecimal(); });
    return FormatDecimal(sum, SplitDisplayFormat(Column.DisplayFormat).format);
}

void TQueryPublicFrm::refreshFooter(Level L)
{
    LevelView &v = m_views[L];
    bool any = false;
    v.footer->clearContents();
    // Before the strip has the view's columns there is nowhere to put a sum.
    const auto put = [&](int Column, const QString &Field, const QString &Text) {
        if (Column < 0 || Column >= v.footer->columnCount())
            return;
        auto *item = new QTableWidgetItem(Text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        item->setData(Qt::UserRole, Field.toUpper());
        v.footer->setItem(0, Column, item);
    };
    if (v.data->Active()) {
        for (const QueryColumn &c : m_query->Definition().Columns) {
            if (!c.Sum)
                continue;
            const int column = v.look->ColumnOfField(c.FieldEn);
            if (column < 0)
                continue;
            // A filtered view sums the rows it shows.
            QString text = NoRight;
            // Without column filters the dataset's own Sum serves; with them the total is added up
            // row by row, and sumText makes the cost check itself.
            if (v.sort->HasColumnFilters())
                text = sumText(L, c, ShownRows(L));
            else if (!c.HasQx || m_mayseeCosts)
                text = FormatDecimal(v.data->Sum(c.FieldEn), SplitDisplayFormat(c.DisplayFormat).format);
            put(column, c.FieldEn, text);
        }
        // The size grid's spread columns add up too.
        if (L == SizeLevel) {
            for (int f = 0; f < v.data->FieldCount(); ++f) {
                const QString name = v.data->FieldDefs().at(f).name;
                if (!name.startsWith(QStringLiteral("DTL_CM")) && !name.startsWith(QStringLiteral("DTL_JX")))
                    continue;
                put(v.look->ColumnOfField(name), name, FormatDecimal(v.data->Sum(name), QString()));
            }
        }
        // The footer kind a script gave a column replaces the catalogue's.
        for (int column = 0; column < v.look->columnCount(); ++column) {
            const QVariant kind = v.look->headerData(column, Qt::Horizontal, ColumnFooterKindRole);
            if (!kind.isValid())
                continue;
            // takeItem hands the item over to the caller, so it must be deleted here; for an empty
            // cell it is null. As this comes before the range check below, a kind such as 0 leaves
            // the column without a footer.
            delete v.footer->takeItem(0, column);
            const QString text = scriptFooter(L, column, kind.toInt());
            if (kind.toInt() <= 0 || kind.toInt() > 5)
                continue;
            put(column, v.look->FieldOfColumn(column), text);
        }
        // An item with an empty text counts too, for example kind 4 with no current row.
        for (int column = 0; column < v.footer->columnCount() && !any; ++column)
            any = v.footer->item(0, column) != nullptr;
    }
    v.footer->setVisible(any);
}

// fvtSum 1, fvtAvg 2, fvtCount 3 over the shown rows, fvtFieldValue 4 the
// current row's value, fvtStaticText 5 the footer's own text.
QString TQueryPublicFrm::scriptFooter(Level L, int Column, int Kind) const
{
    const LevelView &v = m_views[L];
    const QString field = v.look->FieldOfColumn(Column);
    // A field the catalogue does not list keeps this bare column, with its name alone set.
    QueryColumn column;
    column.FieldEn = field;
    for (const QueryColumn &c : m_query->Definition().Columns) {
        if (c.FieldEn.compare(field, Qt::CaseInsensitive) == 0)
            column = c;
    }
    const std::vector<int> rows = ShownRows(L);
    // The count and the static text return before the cost check, as they reveal no value of the
    // field.
    if (Kind == 3)
        return QString::number(rows.size());
    if (Kind == 5)
        return v.look->headerData(Column, Qt::Horizontal, ColumnFooterValueRole).toString();
    if (Kind != 1 && Kind != 2 && Kind != 4)
        return QString();
    if (column.HasQx && !m_mayseeCosts)
        return NoRight;
    Field *f = v.data->FindField(field);
    if (!f)
        return QString();
    if (Kind == 4) {
        const QModelIndex current = v.view->currentIndex();
        // Two steps lead to the data: view row to sort row, then sort row to dataset row. No
        // current cell gives -1 and an empty text.
        const int sorted = current.isValid() ? sortedRow(L, current.row()) : -1;
        if (sorted < 0)
            return QString();
        QString text;
        v.data->ReadRow(v.sort->mapToSource(v.sort->index(sorted, 0)).row(), [&] { text = f->DisplayText(); });
        return text;
    }
    Decimal sum;
    for (int r : rows)
        v.data->ReadRow(r, [&] { sum = sum + f->AsDecimal(); });
    if (Kind == 2) {
        if (rows.empty())
            return QString();
        // Rows are not empty here, so the divisor is at least 1: a sum of 30 over 4 rows gives 7.5
        // before formatting.
        sum = sum / Decimal::fromInt(int64_t(rows.size()));
    }
    return FormatDecimal(sum, SplitDisplayFormat(column.DisplayFormat).format);
}

QString TQueryPublicFrm::FooterText(Level L, const QString &Field) const
{
    const LevelView &v = m_views[L];
    for (int c = 0; c < v.footer->columnCount(); ++c) {
        const QTableWidgetItem *item = v.footer->item(0, c);
        if (item && item->data(Qt::UserRole).toString().compare(Field, Qt::CaseInsensitive) == 0)
            return item->text();
    }
    return QString();
}

} // namespace quendix
