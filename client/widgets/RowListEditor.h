#pragma once

#include "foundation/ClientDataSet.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIdentityProxyModel;
class QKeyEvent;
class QTableView;
class QToolButton;

namespace quendix {

class DataSetModel;
class RowListEditor;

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

// The editor a row list's cell opens when typed into: a list of keys with
// their texts, an editable pick list, or (neither) a plain edit.
struct RowListCell {
    const std::vector<std::pair<QString, QString>> *keys = nullptr;
    QStringList pickList;
};

// How a row list shows one of its dataset's fields.
struct RowListFieldLook {
    QString title;
    // Filled only through a picker or a chooser, never typed.
    bool readOnly = false;
    QString displayFormat;
};

// The column of Columns (each with a `field`) that shows Field, or nullptr.
template<class Column> const Column *RowListColumnOf(const std::vector<Column> &Columns, const QString &Field)
{
    for (const Column &c : Columns)
        if (c.field.compare(Field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The cells of a row list: the editor a typed-in cell opens puts its row
// into edit and writes the field without posting the row (the checks run
// at the post); a double click on a cell with a picker runs the picker.
class RowListDelegate final : public RowCellDelegate
{
public:
    explicit RowListDelegate(RowListEditor &Editor);

    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override;
    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const override;
    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override;
    void setModelData(QWidget *Editor, QAbstractItemModel *, const QModelIndex &Index) const override;

private:
    RowListEditor &m_editor;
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
    // Drops the edit of the current row and a refused row's changes.
    void CancelRow();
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
    QIdentityProxyModel *model() const { return m_model; }
    // At the first load: the dataset's model under Proxy, shown by the grid.
    void attachModel(QIdentityProxyModel *Proxy);
    // Width(field) for each column shown; below 0 leaves the column as it is.
    void setColumnWidths(const std::function<int(const QString &)> &Width);
    // The grid's current row follows the dataset's.
    void followDataSetRow();
    void rememberKey();
    // A new row, filled by Fill, posted into the pending changes and put
    // back into edit, the grid focused: the grid shows only rows the
    // dataset holds. Refusals are shown; false then, and nothing is added.
    bool appendPendingRow(const std::function<void()> &Fill);
    // A pending row filled by the configuration's onNewRecord(editor,
    // dataset) when it has one.
    template<class Editor, class Config> bool appendConfiguredRow(Editor &Self, const Config &Settings)
    {
        return appendPendingRow([&Self, &Settings] {
            if (Settings.onNewRecord)
                Settings.onNewRecord(Self, Self.DataSet());
        });
    }
    // Closes the cell editor and drops the edit; then a row not yet stored,
    // or one the server refused, goes back. True when one went.
    bool dropUnsentRow();
    // Deletes the current row into the pending changes; a refusal is shown.
    bool deleteCurrentRow();
    // Shows the dataset's fields as Look says, hiding those it answers
    // nothing for.
    void setUpFields(const std::function<std::optional<RowListFieldLook>(const QString &)> &Look);
    // A button of Bar, named Name, that takes no focus.
    static QToolButton *addToolButton(QWidget *Bar, const QString &Caption, const QString &Name);
    // Swaps Field of the current row with the previous (-1) or next (+1)
    // row's and sends both rows at once with Send; nothing at either end.
    bool moveRow(const QString &Field, int Direction, const std::function<void()> &Send);

    // Run before the user leaves the current row: false keeps it current.
    virtual bool leaveRow();
    // Ctrl+Enter or a double click on a cell asks for its picker; false
    // when the cell has none.
    virtual bool pickCell(const QModelIndex &Index) = 0;
    // The editor of Field's cells; none when the field is not typed in.
    virtual std::optional<RowListCell> typedCell(const QString &Field) const = 0;
    // The buttons follow the dataset's state.
    virtual void updateState() = 0;
    // Ctrl+Enter picks, Esc drops what is pending; true when taken.
    bool handleGridKey(const QKeyEvent &Key);

    bool m_moving = false;

private:
    friend class RowListDelegate;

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
