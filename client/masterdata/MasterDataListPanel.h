#pragma once

#include "foundation/ClientDataSet.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class QTableView;
class QToolButton;

namespace quendix {

class DataSetModel;
class FieldBinder;
class InPlaceCells;
struct InPlaceColumn;

// The body of a master-data list: a toolbar, a grid over a dataset filled by
// OPEN_DATASET, an edit panel whose controls a FieldBinder ties to the
// current row, and the status panels "记录行数"/"记录位置". Every post and
// every delete is sent at once (APPLY_UPDATES); a row the server refuses is
// kept for correction: a posted row goes back into edit, a deleted one comes
// back. Windows configure it with a table, a statement and the hooks below.
class MasterDataListPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MasterDataListPanel)

public:
    // The toolbar buttons by their glyph index; object names "btQuery" ...
    enum Button {
        Query = 0,
        Add = 1,
        EditRow = 2,
        DeleteRow = 3,
        Save = 4,
        CancelEdit = 5,
        First = 8,
        Prior = 9,
        Next = 10,
        Last = 11,
        Print = 12,
        Exit = 13
    };

    explicit MasterDataListPanel(QWidget *parent = nullptr);
    ~MasterDataListPanel() override;

    ClientDataSet &DataSet() { return m_dataSet; }
    // The table the changes are applied to and the statement that loads it.
    void SetTable(const QString &Table, const QString &Sql);
    const QString &TableName() const { return m_table; }
    // Loads every row of the statement; the bindings and grid follow.
    void Open();
    // Loads the statement's first page (PageIndex 1) or every row (-1).
    void Open(int PageIndex);
    // Appends the page after the loaded ones; false when there is none or
    // the list was loaded whole.
    bool NextPage();
    // Loads again and selects row RecNo (kept within the rows).
    void Reload(int RecNo);

    QToolButton *ToolButton(Button B) const;
    void SetButtonVisible(Button B, bool Visible);
    QTableView *Grid() const { return m_grid; }
    // Controls the window adds here are enabled only while editing.
    QWidget *EditPanel() const { return m_editPanel; }
    FieldBinder &Binder() { return *m_binder; }
    // Call after the dataset has its fields: the grid shows them.
    void AttachGrid();
    // The grid is edited in place (see InPlaceCells): the columns named
    // come first in their order, with their widths, at every load.
    InPlaceCells &EditInPlace(std::vector<InPlaceColumn> Columns);
    InPlaceCells *Cells() const { return m_cells; }

    bool IsEditing() const;
    // The toolbar's actions; each shows a refusal or a server error through
    // the prompt service and answers whether it went through.
    bool AddRow();
    bool EditCurrent();
    bool PostRow();
    void CancelRow();
    bool DeleteCurrent();

    // Hooks. Validation throws quendix::Exception with the refusal; a
    // BeforeDelete answering false stops the delete quietly. A refusal
    // from OnNewRecord or OnBeginEdit takes the row out of edit again.
    // Before a row is added or put into edit; throwing refuses it.
    std::function<void(ClientDataSet &)> BeforeInsertRow;
    std::function<void(ClientDataSet &)> BeforeEditRow;
    std::function<void(ClientDataSet &)> OnNewRecord;
    std::function<void(ClientDataSet &)> OnBeginEdit;
    std::function<void(ClientDataSet &)> BeforePostRow;
    std::function<bool(ClientDataSet &)> BeforeDeleteRow;
    // Before the row's changes are cancelled (the operation log's row).
    std::function<void()> BeforeCancelRow;
    // After a post or delete the server accepted.
    std::function<void()> AfterApply;
    // After every load, before the grid shows the rows (titles, hidden fields).
    std::function<void(ClientDataSet &)> AfterOpen;
    // Sends the changes in place of APPLY_UPDATES of the one table (a window
    // that writes several tables in one request).
    std::function<void()> ApplyChanges;

Q_SIGNALS:
    void exitRequested();
    void printRequested();
    void stateChanged();

private:
    QToolButton *addButton(Button B, const QString &Caption, const QString &Name, int Tag, const QKeySequence &Key);
    void updateState();
    void flushEdits();
    bool apply(bool Reedit);
    void loaded();
    void arrangeColumns();
    void showNewRowInGrid();

    ClientDataSet m_dataSet;
    QString m_table;
    QString m_sql;
    QWidget *m_toolbar;
    QTableView *m_grid;
    DataSetModel *m_model = nullptr;
    InPlaceCells *m_cells = nullptr;
    bool m_placingNewRow = false;
    QWidget *m_editPanel;
    FieldBinder *m_binder;
    QLabel *m_rowsLabel;
    QLabel *m_posLabel;
    std::map<int, QToolButton *> m_buttons;
    int m_observer = 0;
};

} // namespace quendix
