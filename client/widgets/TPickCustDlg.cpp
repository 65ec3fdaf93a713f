/*
 * Lets the user find one supplier or customer by category tree and search text, and returns its
 * number. RunQuery is the centre: it builds a statement from the company list, the current tree
 * node and the search box, opens m_rows with it and has applyColumns set up the grid. It runs once
 * in the constructor, then on a change of category and on Enter in the search box. A double click
 * or Ctrl+Enter goes through confirm, after which Show_CustSELECT reads the current row.
 */
#include "client/widgets/TPickCustDlg.h"

#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PickerSupport.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// One balance column in its two forms: title goes with supplierField, customerTitle with
// customerField. The field names must match the columns and aliases selected in RunQuery.
struct BalanceColumn {
    const char *title;
    const char *supplierField;
    const char *customerField;
    const char *customerTitle;
};

// Balance columns in their display order.
const BalanceColumn Balances[] = {
    {"期初余额", "QCYFKYE", "QCYSKYE", "期初余额"},       {"应付余额", "YFYE", "YSYE", "应收余额"},
    {"预付余额", "YUFYE", "YUSYE", "预收余额"},           {"期初发票", "QCYSFPYE", "QCYKFPYE", "期初发票"},
    {"应收发票余额", "YSFPYE", "YKFPYE", "应开发票余额"},
};

} // namespace

// CustType 0 means suppliers, and other values are treated as 2, customers. That choice later
// decides the table, the balance fields and the titles.
TPickCustDlg::TPickCustDlg(int CustType, const QString &CorpNos, const QString &BalanceFields, QWidget *parent)
    : PickerDialog(QStringLiteral("wwDBGrid1"), QString(),
                   QStringLiteral("您可以输入编号、名称、简称等。也可以只输入内容的前半部分，系统将 会自动模糊匹配"),
                   parent)
    , m_custType(CustType == 0 ? 0 : 2)
    , m_corpNos(CorpNos.trimmed())
{
    // The company list enters the statement as it stands: only numbers.
    if (m_corpNos != QStringLiteral("-1"))
        CompanyNumbers(m_corpNos);
    GetSTRList(m_balances, BalanceFields);

    setObjectName(QStringLiteral("TPickCustDlg"));
    setWindowTitle(QStringLiteral("选择往来单位"));
    setProperty("Tag", 140);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);

    auto *right = new QVBoxLayout;
    right->addLayout(searchRow(QStringLiteral("查询内容：")));
    right->addWidget(m_grid, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addLayout(right, 1);
    m_tree->setFixedWidth(140);

    // Adds 80 for each balance column that applyColumns will show, by the same test and at the
    // same width, so the two must change together: two balances give 462 + 160 = 622.
    int width = 462;
    const bool balancesAllowed = HasModuleRight(-1, 8);
    for (const BalanceColumn &b : Balances) {
        const QString field = QLatin1String(m_custType == 0 ? b.supplierField : b.customerField);
        if (balancesAllowed && m_balances.contains(field, Qt::CaseInsensitive))
            width += 80;
    }
    resize(width, 424);

    // Tree and first query come before the connect calls, so filling the tree doesn't set off
    // queries of its own.
    LoadPickerTree(m_tree, QStringLiteral("CUSTCAT"), QStringLiteral("CATNO"), QStringLiteral("DESCRIPTION"),
                   QStringLiteral("WHERE CUST_TYPE=") + QString::number(m_custType), QStringLiteral("所有"));
    m_tree->expandAll();
    RunQuery();

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { RunQuery(); });
    connect(m_grid, &QTableView::doubleClicked, this, &TPickCustDlg::confirm);
}

TPickCustDlg::~TPickCustDlg() = default;

// Can run again at any time while the dialog is open, as it rebuilds the whole statement from the
// current inputs.
void TPickCustDlg::RunQuery()
{
    // This condition is always there, so the later ones can simply start with And.
    QString where = QStringLiteral(" Where State<>1 ");
    // "-1" means no company filter; "3" adds CORPNO =3 and "3,5" adds CORPNO IN (3,5).
    if (m_corpNos != QStringLiteral("-1")) {
        if (m_corpNos.contains(u','))
            where += QStringLiteral(" And CORPNO IN (") + m_corpNos + u')';
        else
            where += QStringLiteral(" And CORPNO =") + m_corpNos;
    }
    // No current node, or the one numbered -1, leaves the categories unfiltered.
    QTreeWidgetItem *node = m_tree->currentItem();
    if (node && NodeNumber(node) != -1)
        where += QStringLiteral(" And CATNO IN (") + SubTreeNumbers(node).join(u',') + u')';
    const QString text = m_search->text().trimmed();
    // A lone "%" is the old way of asking for every partner.
    if (!text.isEmpty() && text != u"%") {
        // The number is cast because LIKE compares text. The outer brackets hold the three Or
        // tests together: And binds tighter, so without them a match on Company would ignore the
        // state, company and category conditions.
        const QString like = QuoteLikePattern(text, LikeMatch::Contains);
        where += QStringLiteral(" And ((CAST(CustNo AS text) LIKE ") + like + QStringLiteral(") Or (Company LIKE ")
            + like + QStringLiteral(") Or (Zjm LIKE ") + like + QStringLiteral("))");
    }
    // The opening balance shows what is still open of it.
    m_sql = m_custType == 0
        ? QStringLiteral("SELECT CUSTNO,COMPANY,QCYSFPYE,YSFPYE,CAST(USER_OPENING_OPEN(true,CORPNO,CUSTNO) AS"
                         " numeric(18,4)) AS QCYFKYE,YFYE,YUFYE FROM KESH ")
            + where
        : QStringLiteral("SELECT CUSTNO,COMPANY,QCYKFPYE,YKFPYE,CAST(USER_OPENING_OPEN(false,CORPNO,CUSTNO) AS"
                         " numeric(18,4)) AS QCYSKYE,YSYE,YUSYE FROM CUST ")
            + where;
    m_sql += QStringLiteral(" ORDER BY CUSTNO");
    OPEN_DATASET(m_rows, m_sql, 1);
    // Has to follow the open, since it looks up fields of m_rows by name.
    applyColumns();
}

// Sets titles and widths, hides what isn't in shown and then brings the columns into order.
// Balance columns appear if the caller asked for them and the user holds the right.
void TPickCustDlg::applyColumns()
{
    QStringList shown{QStringLiteral("CUSTNO"), QStringLiteral("COMPANY")};
    QStringList titles{QStringLiteral("编号"),
                       m_custType == 0 ? QStringLiteral("供应商名称") : QStringLiteral("客户名称")};
    SetGridColumn(m_grid, m_rows, QStringLiteral("CUSTNO"), titles.at(0), 40);
    SetGridColumn(m_grid, m_rows, QStringLiteral("COMPANY"), titles.at(1), 200);
    const bool balancesAllowed = HasModuleRight(-1, 8);
    for (const BalanceColumn &b : Balances) {
        const QString field = QLatin1String(m_custType == 0 ? b.supplierField : b.customerField);
        if (!balancesAllowed || !m_balances.contains(field, Qt::CaseInsensitive))
            continue;
        // shown and titles grow together; the position in titles is the column's final place on
        // screen.
        shown.append(field);
        titles.append(QString::fromUtf8(m_custType == 0 ? b.title : b.customerTitle));
        SetGridColumn(m_grid, m_rows, field, titles.back(), 80);
        // An empty session format leaves the field's own display format in place.
        if (const QString format = Session().PUB_AmountDisplayFormat; !format.isEmpty())
            m_rows.FieldByName(field).SetDisplayFormat(format);
    }
    ShowOnlyColumns(m_grid, m_rows, shown);
    // The columns stand in the order above, not in the statement's.
    QHeaderView *header = m_grid->horizontalHeader();
    // Fills the places from left to right, so later moves don't disturb earlier ones; visualIndex
    // is asked afresh because moves shift the other columns. For suppliers with YFYE and QCYSFPYE
    // shown, YFYE moves from 5 to 2, which pushes QCYSFPYE to 3, where it belongs.
    for (int place = 0; place < titles.size(); ++place)
        for (int c = 0; c < m_grid->model()->columnCount(); ++c)
            if (m_grid->model()->headerData(c, Qt::Horizontal).toString() == titles.at(place)) {
                header->moveSection(header->visualIndex(c), place);
                break;
            }
    // Makes the first row current so that a result can be confirmed at once; a cell that is still
    // current is kept.
    if (m_grid->model()->rowCount() > 0 && !m_grid->currentIndex().isValid())
        m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
}

// Grid rows count from 0 and records from 1, so row 0 is record 1. Moves the record position of
// m_rows as a side effect; -1 means no current row.
int TPickCustDlg::CurrentCustNo()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return -1;
    m_rows.SetRecNo(current.row() + 1);
    return m_rows.FieldByName(u"CUSTNO").AsInteger();
}

// Without a current cell the dialog stays open, so an accepted dialog has a row for CurrentCustNo.
void TPickCustDlg::confirm()
{
    if (m_grid->currentIndex().isValid())
        accept();
}

bool TPickCustDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Plain Enter searches and is consumed here. Ctrl+Enter is let through so that
        // keyPressEvent can confirm.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ControlModifier)) {
            RunQuery();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPickCustDlg::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (event->modifiers() & Qt::ControlModifier)
            confirm();
        // Plain Enter is swallowed, as QDialog would otherwise look for a default button to press.
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returns 1 after a confirm and 2 after a cancel; aCust is written in the first case and keeps its
// value in the second.
int Show_CustSELECT(int &aCust, int CUST_TYPE, const QString &FCORPNO, const QString &BalanceFields)
{
    TPickCustDlg form(CUST_TYPE, FCORPNO, BalanceFields);
    if (form.exec() != QDialog::Accepted)
        return 2;
    aCust = form.CurrentCustNo();
    return 1;
}

} // namespace quendix
