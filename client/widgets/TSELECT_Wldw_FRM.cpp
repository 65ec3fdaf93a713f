/*
 * Lets the user pick customers or suppliers: the two public functions name the table and the kind,
 * and selectWldw builds the dialog, runs it and collects the numbers. For customers a sorting
 * proxy sits between the grid and the dataset's model, so a grid row need not be the record of the
 * same position. Chosen rows are therefore read through the grid's model and not through the
 * dataset.
 */
#include "client/widgets/TSELECT_Wldw_FRM.h"

#include "client/core/DataSetRequests.h"
#include "client/widgets/PickerSupport.h"
#include "foundation/Field.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace quendix {

TSELECT_Wldw_FRM::TSELECT_Wldw_FRM(const QString &Table, const QString &Where, bool Customers, bool Multi,
                                   QWidget *parent)
    : QDialog(parent)
    , m_multi(Multi)
{
    setObjectName(QStringLiteral("TSELECT_Wldw_FRM"));
    setWindowTitle(QStringLiteral("选择往来单位"));
    setProperty("Tag", 164);
    resize(460, 360);

    // CUSTNO has to stay the first column: the opening sort and ChosenNumbers both address it as
    // column 0. An empty Where loads the whole table.
    OPEN_DATASET(m_rows, QStringLiteral("SELECT CUSTNO,COMPANY FROM ") + Table + u' ' + Where, -1);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    SetUpPickerGrid(m_grid, m_rows);
    if (m_multi)
        m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else
        m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    SetGridColumn(m_grid, m_rows, QStringLiteral("CUSTNO"),
                  Customers ? QStringLiteral("客户编号") : QStringLiteral("供应商编号"), 100);
    SetGridColumn(m_grid, m_rows, QStringLiteral("COMPANY"),
                  Customers ? QStringLiteral("客户名称") : QStringLiteral("供应商名称"), 300);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Only the customer list sorts by its titles.
    if (Customers) {
        // The grid owns the proxy, so deleting the grid in the destructor removes it while the
        // dataset still exists.
        auto *proxy = new QSortFilterProxyModel(m_grid);
        proxy->setSourceModel(m_grid->model());
        // setModel replaces the selection model; the currentRowChanged connection below must come
        // later or it would listen to the old one.
        m_grid->setModel(proxy);
        m_grid->setSortingEnabled(true);
        m_grid->sortByColumn(0, Qt::AscendingOrder);
    }

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, &QDialog::accept);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { updateStatus(); });
    // The index comes from the grid's own model, so for customers row 0 is the first in sorted
    // order, not the first record loaded.
    if (m_grid->model()->rowCount() > 0)
        m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
    updateStatus();
}

TSELECT_Wldw_FRM::~TSELECT_Wldw_FRM()
{
    // The grid's model watches the dataset: it goes first.
    delete m_grid;
}

void TSELECT_Wldw_FRM::updateStatus()
{
    const QModelIndex current = m_grid->currentIndex();
    // The first number counts the dataset's records, the second is the place in the shown order,
    // from 1; it is 0 without a current row.
    m_status->setText(QStringLiteral("记录行数%1  记录位置%2")
                          .arg(m_rows.RecordCount())
                          .arg(current.isValid() ? current.row() + 1 : 0));
}

QString TSELECT_Wldw_FRM::ChosenNumbers()
{
    QAbstractItemModel *model = m_grid->model();
    const QList<int> rows = ChosenRows(m_grid, m_multi);
    QStringList numbers;
    // The row is looked up in the model the grid shows, so sorting does not shift the choice. Two
    // marked rows with 12 and 30 give "12,30".
    for (const int r : rows)
        numbers.append(model->data(model->index(r, 0)).toString());
    return numbers.join(u',');
}

void TSELECT_Wldw_FRM::keyPressEvent(QKeyEvent *event)
{
    // A key press arrives here only when the focused child leaves it unhandled. Return is the main
    // key, Enter the one on the keypad.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

QString selectWldw(const QString &Table, bool Customers, const QString &Where, bool MultiSelect, QString &CustNos)
{
    // Clearing first means that an empty list and a cancelled dialog both leave CustNos empty,
    // whatever the caller passed in.
    CustNos.clear();
    TSELECT_Wldw_FRM form(Table, Where, Customers, MultiSelect);
    if (form.BSITEM().IsEmpty())
        return CustNos;
    if (form.exec() == QDialog::Accepted)
        CustNos = form.ChosenNumbers();
    return CustNos;
}

} // namespace

QString SelectWldwCust(const QString &Where, bool MultiSelect, QString &CustNos)
{
    // The flag goes with the table: true gives the customer titles and sorting by title click,
    // false the supplier titles in query order.
    return selectWldw(QStringLiteral("CUST"), true, Where, MultiSelect, CustNos);
}

QString SelectWldwKesh(const QString &Where, bool MultiSelect, QString &CustNos)
{
    return selectWldw(QStringLiteral("KESH"), false, Where, MultiSelect, CustNos);
}

} // namespace quendix
