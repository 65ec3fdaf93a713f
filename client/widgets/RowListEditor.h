#pragma once

#include "foundation/ClientDataSet.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QIdentityProxyModel;
class QKeyEvent;
class QTableView;

namespace quendix {

class DataSetModel;

// What a key on a row list asks for: Ctrl+Enter the cell's picker, Insert
// a new row, Ctrl+Del a delete, Esc to drop what is pending.
enum class RowListKey { None, Pick, Add, Delete, Cancel };
RowListKey RowListKeyOf(const QKeyEvent &Key);

// A cell delegate that knows the editor it opened, so that a button (which
// takes no focus) can end the cell edit before it acts.
class RowCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool hasOpenEditor() const;
    // Writes and closes the cell editor still open.
    void commitOpen();
    void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override;

protected:
    // The editor createEditor hands out.
    QWidget *track(QWidget *Editor) const;

private:
    mutable QPointer<QWidget> m_open;
};

// The core of a grid of rows edited in place: typing into a cell puts its
// row into edit, leaving the row posts it, a new row is added as a pending
// row and edited there, a refused row stays pending until corrected or
// dropped with Esc, and an order column can swap a row with its neighbour.
// The windows' grids configure the columns, buttons, checks and sending.
class RowListEditor : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowListEditor)

public:
    ~RowListEditor() override;

    ClientDataSet &DataSet() { return m_dataSet; }
    QTableView *Grid() const { return m_grid; }
    // The key remembered when an edit starts, one text a key field.
    const QStringList &RememberedKey() const { return m_rememberedKey; }
    // The field a grid column shows, "" for none.
    QString FieldOfColumn(int Column) const;

    // Loads every row of Sql (kept for the next Reload).
    void Open(const QString &Sql);
    virtual void Reload() = 0;

    bool IsEditing() const;
    // A row in edit, or one the server refused, still waiting.
    bool HasPending() const;
    virtual bool EditCurrent() = 0;
    virtual bool PostRow() = 0;
    virtual void CancelRow() = 0;
    // Moves to grid row Row and puts it into edit; a row being edited
    // elsewhere is posted first. False when that or the edit is refused.
    bool BeginRowEdit(int Row);
    // Writes Value into Field of the row being edited, also when the column
    // cannot be typed in.
    void WriteField(const QString &Field, const Variant &Value);

protected:
    // Grid becomes this widget's child; KeyFields are remembered by rememberKey.
    RowListEditor(QTableView *Grid, QStringList KeyFields, QWidget *parent);

    const QString &sql() const { return m_sql; }
    RowCellDelegate *delegate() const { return m_delegate; }
    void setDelegate(RowCellDelegate *Delegate);
    QIdentityProxyModel *model() const { return m_model; }
    // At the first load: the dataset's model under Proxy, shown by the grid.
    void attachModel(QIdentityProxyModel *Proxy);
    // Width(field) for each column shown; below 0 leaves the column as it is.
    void setColumnWidths(const std::function<int(const QString &)> &Width);
    // The grid's current row follows the dataset's.
    void followDataSetRow();
    void rememberKey();
    // A new row, filled by Fill, posted into the pending changes and put
    // back into edit: the grid shows only rows the dataset holds. Refusals
    // are shown; false then, and nothing is added.
    bool appendPendingRow(const std::function<void()> &Fill);
    // Swaps Field of the current row with the previous (-1) or next (+1)
    // row's and sends both rows at once with Send; nothing at either end.
    bool moveRow(const QString &Field, int Direction, const std::function<void()> &Send);

    // Run before the user leaves the current row: false keeps it current.
    virtual bool leaveRow();
    // Ctrl+Enter or a double click on a cell asks for its picker.
    virtual void pickCell(const QModelIndex &Index) = 0;
    // Ctrl+Enter picks, Esc drops what is pending; true when taken.
    bool handleGridKey(const QKeyEvent &Key);

    bool m_moving = false;

private:
    ClientDataSet m_dataSet;
    QTableView *m_grid;
    QStringList m_keyFields;
    QString m_sql;
    DataSetModel *m_source = nullptr;
    QIdentityProxyModel *m_model = nullptr;
    RowCellDelegate *m_delegate = nullptr;
    QStringList m_rememberedKey;
};

} // namespace quendix
