/*
 * Edits the additional codes of a goods item in a grid that grows by a row when the user goes on
 * past its end. LoadCodes fills the grid from CARGO_APPEND, Codes() reads it back, and
 * SaveCargoAppendCodes replaces the stored set in one transaction. The window closes after OK only
 * if that succeeded.
 */
#include "client/masterdata/TFRM_YPDM.h"

#include "client/core/RequestFunctions.h"
#include "client/widgets/DialogButtons.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Reading and deleting share this condition, so rows of the same item with ZDLX outside 100 to 200
// are neither shown nor removed. A full grid of 100 rows uses 100 to 199.
QString extraCodesWhere(const QString &GoodsId)
{
    return QStringLiteral("WHERE ID=") + QuoteSqlString(GoodsId) + QStringLiteral(" AND ZDLX>=100 AND ZDLX<=200");
}

} // namespace

TFRM_YPDM::TFRM_YPDM(const QString &GoodsId, QWidget *parent)
    : QDialog(parent)
    , m_goodsId(GoodsId)
    , m_grid(new QTableWidget(0, 2, this))
{
    setObjectName(QStringLiteral("TFRM_YPDM"));
    setWindowTitle(QStringLiteral("一品多码"));
    m_grid->setObjectName(QStringLiteral("StringGrid1"));
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setColumnHidden(0, true);
    m_grid->setColumnWidth(1, 160);
    m_grid->installEventFilter(this);
    const ConfirmButtons buttons = MakeConfirmButtons(*this, QStringLiteral("btOK"), QStringLiteral("btCancel"));
    connect(buttons.ok, &QPushButton::clicked, this, &TFRM_YPDM::confirm);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons.row);
}

TFRM_YPDM::~TFRM_YPDM() = default;

void TFRM_YPDM::LoadCodes()
{
    QStringList codes;
    GETVALUE_LIST(QStringLiteral("CARGO_APPEND"), QStringLiteral("COST"),
                  extraCodesWhere(m_goodsId) + QStringLiteral(" ORDER BY ZDLX"), codes);
    // An item without codes still gets one blank row to type in.
    if (codes.isEmpty())
        codes << QString();
    // addRow adds nothing past MaxRows, and the text below goes into the last row; without this
    // cut the 101st code would overwrite the 100th.
    codes = codes.mid(0, MaxRows);
    m_grid->setRowCount(0);
    for (const QString &code : codes) {
        addRow();
        m_grid->item(m_grid->rowCount() - 1, 1)->setText(code);
    }
    m_grid->setCurrentCell(0, 1);
}

QStringList TFRM_YPDM::Codes() const
{
    QStringList codes;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QTableWidgetItem *item = m_grid->item(row, 1);
        codes << (item ? item->text() : QString());
    }
    return codes;
}

// Gives each new row its items right away, so LoadCodes can set the text without a null test. At
// the limit it does nothing.
void TFRM_YPDM::addRow()
{
    if (m_grid->rowCount() >= MaxRows)
        return;
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    m_grid->setItem(row, 0, new QTableWidgetItem);
    m_grid->setItem(row, 1, new QTableWidgetItem);
}

bool TFRM_YPDM::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const int row = m_grid->currentRow();
        // In an empty grid the current row is -1, which equals 0 - 1, so the first row is made
        // here too. Down is then passed on, and the grid itself moves into the new row.
        if ((enter || key == Qt::Key_Down) && row == m_grid->rowCount() - 1)
            addRow();
        // Return is swallowed here so that it does not reach the dialog, where it could press a
        // default button. In row 99 of a full grid nothing is added and the cursor stays.
        if (enter) {
            if (row + 1 < m_grid->rowCount())
                m_grid->setCurrentCell(row + 1, 1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Taking the focus back to the grid closes an open cell editor and writes its text into the item.
// This must happen before Codes() reads the items.
void TFRM_YPDM::confirm()
{
    // A cell still being typed in counts.
    if (QWidget *editor = m_grid->focusWidget(); editor && editor != m_grid)
        m_grid->setFocus();
    try {
        SaveCargoAppendCodes(m_goodsId, Codes());
    } catch (const Exception &e) {
        // The old codes are still stored; the typed ones stay for another try.
        ShowApplicationException(e);
        return;
    }
    accept();
}

void SaveCargoAppendCodes(const QString &GoodsId, const QStringList &Codes)
{
    // The typed rows "A1", "", "a1", "B2" leave "A1", "", "B2". The blank is skipped when writing
    // but keeps its place, so "A1" gets ZDLX 100 and "B2" gets 102.
    QStringList kept;
    for (const QString &code : Codes)
        if (!kept.contains(code, Qt::CaseInsensitive))
            kept << code;
    // Stands outside the try block: if the transaction cannot be started, there is nothing to roll
    // back.
    START_TRANSACTION();
    try {
        // Codes taken out of the grid have no new row to overwrite them, so the old set must go
        // before the new one is written.
        EXECSQL(QStringLiteral("DELETE FROM CARGO_APPEND ") + extraCodesWhere(GoodsId));
        for (qsizetype j = 0; j < kept.size(); ++j) {
            if (kept[j].trimmed().isEmpty())
                continue;
            const Variant zdlx(100 + static_cast<int>(j));
            WRITEVALUE(QStringLiteral("CARGO_APPEND"), QStringLiteral("ID;ZDLX;COST"), QStringLiteral("ID;ZDLX"),
                       {Variant(GoodsId), zdlx}, {Variant(GoodsId), zdlx, Variant(kept[j])}, 3);
        }
        COMMIT_TRANSACTION();
    } catch (const Exception &) {
        try {
            ROLLBACK_TRANSACTION();
        } catch (const Exception &) {
            // The first failure is the one to report; a lost connection ends
            // the server's transaction by itself.
        }
        // Passes on the first failure, not one from the rollback, which the inner handler has
        // already dealt with.
        throw;
    }
}

void EditCargoAppend(const QString &GoodsId)
{
    TFRM_YPDM form(GoodsId);
    form.LoadCodes();
    form.exec();
}

} // namespace quendix
