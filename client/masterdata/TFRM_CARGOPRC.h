#pragma once

#include <QDialog>

class QLineEdit;

namespace quendix {

class FieldBinder;
class KeyedRowsEditor;

// The level prices of one style (GROUP_PRICE): a grid of levels with their
// purchase and wholesale prices, and boxes for the current row's prices
// with their rates against the retail price.
class TFRM_CARGOPRC final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_CARGOPRC)

public:
    explicit TFRM_CARGOPRC(const QString &StyleCode, QWidget *parent = nullptr);
    ~TFRM_CARGOPRC() override;

    KeyedRowsEditor *Editor() const { return m_editor; }
    void LoadRows();

private:
    void showRates();
    void rateEdited(QLineEdit *Rate, const QString &PriceField);

    QString m_style;
    bool m_costs;
    KeyedRowsEditor *m_editor;
    FieldBinder *m_binder;
    QLineEdit *m_purchase;
    QLineEdit *m_purchaseRate;
    QLineEdit *m_wholesale;
    QLineEdit *m_wholesaleRate;
    QLineEdit *m_retail;
    int m_observer = 0;
    bool m_writing = false;
    bool m_bound = false;
};

// Opens the level prices of StyleCode modally; without the price-levels
// right of the style master it throws "对不起，您没有商品级别价设定权限".
void EditGroupPrices(const QString &StyleCode);

} // namespace quendix
