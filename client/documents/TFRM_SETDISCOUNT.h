#pragma once

#include "foundation/Decimal.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QTableView;

namespace quendix {

class ClientDataSet;

namespace LineDiscount {

// The goods' preset prices of the login company.
struct PresetPrices {
    Decimal purchase; // JHDJ1
    Decimal wholesale; // XSDJ1
    Decimal retail; // LSDJ1
};

// Bases 0-2 preset prices, 3 the line's price, 4-5 the preset purchase and
// wholesale prices as a rate of the retail one, 6 the line's discount. The
// operators are '+', '-', '*' and '/' (by 0 gives 0). Bases 4-6 work on the
// rate and turn the new rate into a price of the retail preset price. A
// negative result is 0.
Decimal NewPrice(int Base, QChar Operator, Decimal Value, Decimal Price, Decimal Discount, const PresetPrices &Preset);

} // namespace LineDiscount

// The price and discount dialog over a document's line grid: a base, an
// operator and a value reprice every line or the current one.
class TFRM_SETDISCOUNT final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SETDISCOUNT)
public:
    explicit TFRM_SETDISCOUNT(bool WithDiscount, QWidget *parent = nullptr);
    ~TFRM_SETDISCOUNT() override;

    int Base() const;
    QChar Operator() const;
    bool CurrentOnly() const;
    Decimal Value() const { return m_value; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void confirm();

    QComboBox *m_base = nullptr;
    QComboBox *m_operator = nullptr;
    QRadioButton *m_current = nullptr;
    QLineEdit *m_edit = nullptr;
    Decimal m_value;
};

// Shows the dialog over Grid's lines and, confirmed, reprices them. Does
// nothing for no grid, a grid in whole-row selection or one without an ID
// column. The line rules of the grid's document window run on each line;
// a grid of another window gives its own (called with "PRICE").
void SetLineDiscount(QTableView *Grid, ClientDataSet &Lines,
                     const std::function<void(const QString &Field)> &LineRules = {});

} // namespace quendix
