#pragma once

#include "client/widgets/PickerDialog.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QTableView;

namespace quendix {

// The goods picker by category with a search box, prices of a company and
// the stock panel; returns the chosen goods IDs in the order chosen.
class TPickNoForm final : public PickerDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPickNoForm)

public:
    struct Entry {
        QString id;
        QString unitName;
        QString name;
    };

    TPickNoForm(int CorpNo, int StoreNo, bool Multi, const QString &Search, const QString &DisplayFields,
                QWidget *parent = nullptr);
    ~TPickNoForm() override;

    ClientDataSet &Goods() { return m_rows; }
    ClientDataSet &Stock() { return m_stock; }
    const std::vector<Entry> &Selection() const { return m_selection; }
    QString ChosenIds() const;
    void RunQuery() override;
    // Adds or removes the current goods row.
    void ToggleCurrent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void confirm() override;
    void applyColumns() override;
    void loadStock();
    void updateStatus();
    void repaintSelection();

    int m_corpNo;
    int m_storeNo;
    bool m_multi;
    QStringList m_prices;
    std::vector<Entry> m_selection;
    ClientDataSet m_stock;
    QCheckBox *m_showStock = nullptr;
    QCheckBox *m_onlyInStock = nullptr;
    QCheckBox *m_thisStore = nullptr;
    QTableView *m_stockGrid = nullptr;
    QLabel *m_status = nullptr;
};

// True when the user confirmed; FSPBH then holds the chosen goods IDs
// joined by ";". An initial search text that finds nothing fails with
// "对不起,商品"<text>"不存在" without showing the window. FDISPFIELD is the
// ";" list of price fields (LSDJ1, XSDJ1, JHDJ1) to show; FWHERE is unused.
bool GetCargoID(int FCORPNO, int FSTORENO, bool MULSELECT, QString &FSPBH, const QString &FDISPFIELD,
                const QString &FWHERE = QString());

} // namespace quendix
