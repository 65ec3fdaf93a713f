#pragma once

#include "client/widgets/PickerDialog.h"

namespace quendix {

// The trading-partner picker: a category tree, a search box and the
// partners of one or several companies, with balance columns on request.
class TPickCustDlg final : public PickerDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPickCustDlg)

public:
    TPickCustDlg(int CustType, const QString &CorpNos, const QString &BalanceFields, QWidget *parent = nullptr);
    ~TPickCustDlg() override;

    ClientDataSet &Partners() { return m_rows; }
    void RunQuery() override;
    // CUSTNO of the current row, -1 without one.
    int CurrentCustNo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void confirm() override;
    void applyColumns() override;

    int m_custType;
    QString m_corpNos;
    QStringList m_balances;
};

// 1 when the user confirmed (aCust then holds the partner's number), 2 when
// cancelled (aCust unchanged). CUST_TYPE 0 picks a supplier, other values a
// customer; FCORPNO "-1" (every company), a number or a "," list.
int Show_CustSELECT(int &aCust, int CUST_TYPE, const QString &FCORPNO, const QString &BalanceFields = QString());

} // namespace quendix
