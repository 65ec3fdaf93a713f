#pragma once

#include "foundation/ClientDataSet.h"

#include <QDialog>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class QTreeWidget;

namespace quendix {

// What the category pickers share: a category tree, a search row that pages
// through the rows the last query found, and the grid showing them.
class PickerDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PickerDialog)

public:
    ~PickerDialog() override;

    // The statement the last query ran.
    const QString &Statement() const { return m_sql; }
    virtual void RunQuery() = 0;

protected:
    PickerDialog(const QString &GridName, const QString &Search, const QString &SearchHint, QWidget *parent);

    // Label, the search box, the paging button, confirm and cancel.
    QHBoxLayout *searchRow(const QString &Label);
    virtual void confirm() = 0;
    virtual void applyColumns() = 0;

    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_ok = nullptr;
    QTableView *m_grid = nullptr;
    // The rows the grid shows and the statement that found them.
    ClientDataSet m_rows;
    QString m_sql;

private:
    QToolButton *m_next = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace quendix
