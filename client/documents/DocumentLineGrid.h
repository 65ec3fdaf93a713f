#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class QAbstractProxyModel;
class QEvent;
class QStandardItemModel;
class QTableView;
class QWidget;

namespace quendix {

class ClientDataSet;
class DataSetModel;
class DocumentWindow;
class MoneyCellDelegate;
class MoneyHeaderView;

// The line grid of a document window: its edits go through the window's
// line rules, its cells show the window's texts (location names, whole
// percent discounts, units with their pieces), its columns come in the
// order of the policy's grid columns with the tag amount LSJE (quantity x
// tag price, no field of the lines) where the policy lists it, the amount
// columns in the money style, and a footer under its columns shows "合计"
// under the policy's caption column and the sums of the named fields.
class DocumentLineGrid final : public QObject
{
public:
    DocumentLineGrid(DocumentWindow &Window, ClientDataSet &Lines, QStringList SumFields, QWidget *Parent);
    ~DocumentLineGrid() override;

    QTableView *Grid() const { return m_grid; }
    QTableView *Footer() const { return m_footer; }
    // The line field a grid column shows, -1 for none (the tag amount).
    int FieldOfColumn(int Column) const;
    // The field name a grid column shows in upper case ("LSJE" for the tag
    // amount), empty for none.
    QString ColumnName(int Column) const;
    void RefreshFooter();
    // An empty row after the lines, whose code cell adds a line.
    void SetInsertionRow(bool On);
    // Whether the grid's current cell stands on that empty row.
    bool OnInsertionRow() const;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void columnsChanged();
    // The policy's column widths.
    void applyWidths();

    DocumentWindow &m_window;
    ClientDataSet &m_lines;
    QStringList m_sumFields;
    QTableView *m_grid = nullptr;
    DataSetModel *m_source = nullptr;
    QAbstractProxyModel *m_columns = nullptr;
    MoneyCellDelegate *m_money = nullptr;
    MoneyHeaderView *m_header = nullptr;
    QTableView *m_footer = nullptr;
    QStandardItemModel *m_footerModel = nullptr;
    int m_observer = 0;
    // Column widths by column name, kept over a reset of the grid.
    QHash<QString, int> m_keptWidths;
};

} // namespace quendix
