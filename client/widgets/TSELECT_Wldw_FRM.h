#pragma once

#include "foundation/ClientDataSet.h"

#include <QDialog>

class QLabel;
class QTableView;

namespace quendix {

// The list picker of partners a caller's condition selects (customers or
// suppliers), opened by SelectWldwCust and SelectWldwKesh.
class TSELECT_Wldw_FRM final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSELECT_Wldw_FRM)

public:
    // Loads "SELECT CUSTNO,COMPANY FROM <Table> " + Where, every row.
    TSELECT_Wldw_FRM(const QString &Table, const QString &Where, bool Customers, bool Multi, QWidget *parent = nullptr);
    ~TSELECT_Wldw_FRM() override;

    ClientDataSet &BSITEM() { return m_rows; }
    // The current row's CUSTNO; with Multi and several marked rows their
    // numbers joined by ",".
    QString ChosenNumbers();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateStatus();

    ClientDataSet m_rows;
    bool m_multi;
    QTableView *m_grid = nullptr;
    QLabel *m_status = nullptr;
};

// The chosen customer's (supplier's) number as text in CustNos and as the
// result; empty when cancelled or when nothing matches (then no window is
// shown). With MultiSelect the marked rows' numbers joined by ",".
QString SelectWldwCust(const QString &Where, bool MultiSelect, QString &CustNos);
QString SelectWldwKesh(const QString &Where, bool MultiSelect, QString &CustNos);

} // namespace quendix
