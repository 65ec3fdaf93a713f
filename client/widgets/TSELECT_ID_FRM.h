#pragma once

#include "foundation/ClientDataSet.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QTableView;

namespace quendix {

// The goods a caller's condition selects, with preset prices and the stock
// panel.
class TSELECT_ID_FRM final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSELECT_ID_FRM)

public:
    // Where: a condition on CARGO (alias A) beginning with "WHERE", or empty.
    TSELECT_ID_FRM(const QString &Where, bool Multi, QWidget *parent = nullptr);
    ~TSELECT_ID_FRM() override;

    ClientDataSet &Goods() { return m_goods; }
    ClientDataSet &Stock() { return m_stock; }
    // The current row's ID; with Multi and several selected rows their IDs
    // joined by ";".
    QString ChosenIds();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadStock();
    void updateStatus();

    bool m_multi;
    ClientDataSet m_goods;
    ClientDataSet m_stock;
    QTableView *m_grid = nullptr;
    QTableView *m_stockGrid = nullptr;
    QCheckBox *m_showStock = nullptr;
    QLabel *m_status = nullptr;
};

// The chosen goods ID (";" list with FISMUL), empty when cancelled or when
// nothing matched (then no window is shown).
QString SHOW_SELECT_ID(const QString &FWHERE, bool FISMUL);

} // namespace quendix
