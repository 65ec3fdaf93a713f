/*
 * Builds the widgets the category pickers share and wires paging, confirm and cancel to them. The
 * tree, the grid and the search row get no place here, so a derived class lays them out and takes
 * the row from searchRow. Both paging actions change m_rows and then call the derived
 * applyColumns.
 */
#include "client/widgets/PickerDialog.h"

#include "client/core/DataSetRequests.h"
#include "client/widgets/PickerSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace quendix {

PickerDialog::PickerDialog(const QString &GridName, const QString &Search, const QString &SearchHint, QWidget *parent)
    : QDialog(parent)
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_search = new QLineEdit(Search, this);
    m_search->setObjectName(QStringLiteral("SearchEd"));
    m_search->setToolTip(SearchHint);
    // Wide enough to read what is typed, however narrow the picker.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(u'0') * 20);
    // Events of the search box pass through this dialog's eventFilter first, where a derived class
    // can catch them.
    m_search->installEventFilter(this);
    auto *next = new QToolButton(this);
    next->setObjectName(QStringLiteral("NextPageBtn"));
    next->setText(QStringLiteral("下一页"));
    auto *menu = new QMenu(next);
    QAction *all = menu->addAction(QStringLiteral("所有的"));
    all->setObjectName(QStringLiteral("AllRowsAction"));
    next->setMenu(menu);
    next->setPopupMode(QToolButton::MenuButtonPopup);
    m_next = next;
    m_ok = new QPushButton(QStringLiteral("确认"), this);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_cancel = new QPushButton(QStringLiteral("放弃"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Buttons in a dialog are auto-default, so Enter in the search box would otherwise press one
    // of them.
    for (QPushButton *b : {m_ok, m_cancel})
        b->setAutoDefault(false);
    m_grid = new QTableView(this);
    m_grid->setObjectName(GridName);
    SetUpPickerGrid(m_grid, m_rows);

    connect(next, &QToolButton::clicked, this, [this] {
        if (OPEN_NEXTPAGE(m_rows))
            applyColumns();
    });
    // Runs m_sql again from the start instead of going on from the pages already loaded.
    connect(all, &QAction::triggered, this, [this] {
        OPEN_DATASET(m_rows, m_sql, -1);
        applyColumns();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// m_rows is destroyed before QWidget's destructor deletes the children, so a grid left to that
// would outlive its dataset.
PickerDialog::~PickerDialog()
{
    // The grid's model watches the dataset: it goes first.
    delete m_grid;
}

// The row comes back without a parent, so the caller has to add it to a layout.
QHBoxLayout *PickerDialog::searchRow(const QString &Label)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(Label, this));
    row->addWidget(m_search, 1);
    row->addWidget(m_next);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    return row;
}

} // namespace quendix
