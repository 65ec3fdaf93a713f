#pragma once

#include "foundation/ClientDataSet.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemDelegate;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace quendix {

class DataSetModel;

// The table designer ("表属性设计"): the catalogue's description of the
// user database (tables, columns, indexes and their columns, procedures,
// functions, the catalogue version and the database formula). Every post
// and delete of a row is applied at once through APPLY_CATALOGUE; the
// server replaces a routine together with its row.
class TQueryTableFrm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQueryTableFrm)

public:
    explicit TQueryTableFrm(QWidget *parent = nullptr);
    ~TQueryTableFrm() override;

    // Loads every list; the counts of the status bar are taken here.
    void Load();

    // The buttons "保存" and "数据库公式".
    void SaveVersion();
    void EditDatabaseScript();

    // The grids' keys (Insert, Ctrl+Delete) and double clicks.
    void AppendRow(QTableView *Grid);
    void DeleteRow(QTableView *Grid);
    void EditCreateValue();
    void PickIndexColumns();
    void EditRoutine(QTableView *Grid);
    // Esc: gives up the list's pending change.
    void CancelPending(QTableView *Grid);

    // Posts the pending edits of every list; false (with the refusal shown)
    // when one could not be saved.
    bool SavePending();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One list of the window: a catalogue table's rows in a grid. A row is
    // posted to the dataset as typed and checked and applied after each
    // post; a refused row stays pending (Esc gives it up) and no other row
    // of the list may be changed meanwhile.
    struct List {
        QString table; // MASTER..X
        const char *nameField = nullptr;
        ClientDataSet data;
        DataSetModel *model = nullptr;
        QTableView *grid = nullptr;
        // The name the row had when its change began.
        QString editName;
        ClientDataSet::Bookmark pending;
        std::function<void(List &)> check;
    };

    List &addList(const QString &GridName, const QString &Table, const char *NameField);
    void wire(List &L);
    void wireTables();
    void wireFields();
    void wireIndexes();
    void wireRoutine(List &L, bool Procedure);
    void checkRoutine(List &L, bool Procedure);
    // Checks the pending row and applies the list's change log.
    void save(List &L);
    // Writes a cell still being typed into the dataset and saves.
    void flush(List &L);
    void followTable();
    QString currentTable();
    List *listOf(QTableView *Grid);

    QString m_database;
    std::vector<std::unique_ptr<List>> m_lists;
    List *m_tables = nullptr;
    List *m_fields = nullptr;
    List *m_indexes = nullptr;
    List *m_procedures = nullptr;
    List *m_functions = nullptr;
    ClientDataSet m_databaseRow;
    QAbstractItemDelegate *m_typeDelegate = nullptr;
    QAbstractItemDelegate *m_checkDelegate = nullptr;
    QSpinBox *m_version = nullptr;
    QPushButton *m_saveVersion = nullptr;
    QLabel *m_tableCount = nullptr;
    QLabel *m_fieldCount = nullptr;
    QLabel *m_procedureCount = nullptr;
    QLabel *m_functionCount = nullptr;
    QString m_followedTable;
    bool m_loading = false;
    bool m_appending = false;
};

} // namespace quendix
