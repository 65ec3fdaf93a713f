#pragma once

#include "foundation/Decimal.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quendix {

// A pocket calculator dropped down from a money edit: digits, the four
// operations worked out in the order keyed, "=" and "C". "确定" (or Enter)
// hands the figure shown back to the edit.
class CalculatorPopup final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CalculatorPopup)

public:
    explicit CalculatorPopup(double Start, QWidget *parent = nullptr);
    ~CalculatorPopup() override;

    // The figure shown.
    double Value() const;
    // One key of the calculator: "0"-"9", ".", "+", "-", "*", "/", "=", "C".
    void Press(QChar Key);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void finish();
    void display(double Value);

    QLineEdit *m_display;
    double m_accumulator = 0;
    QChar m_pending;
    bool m_typing = false;
};

// A money edit ("￥0.00") with a calculator button; F2 opens it too.
class MoneyCalcEdit final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoneyCalcEdit)

public:
    explicit MoneyCalcEdit(QWidget *parent = nullptr);
    ~MoneyCalcEdit() override;

    QLineEdit *Edit() const { return m_edit; }
    // The amount typed; a text that is no number counts as 0.
    Decimal Value() const;
    void SetValue(Decimal Value);
    // Opens the calculator with the amount and takes its result when confirmed.
    void OpenCalculator();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_drop;
};

// The opening balances of one partner, edited in a small modal dialog.
class TFRM_QCKHWL final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_QCKHWL)

public:
    TFRM_QCKHWL(const QString &Caption, const QString &FirstLabel, const QString &SecondLabel,
                QWidget *parent = nullptr);
    ~TFRM_QCKHWL() override;

    MoneyCalcEdit *First() const { return m_first; }
    MoneyCalcEdit *Second() const { return m_second; }

private:
    MoneyCalcEdit *m_first;
    MoneyCalcEdit *m_second;
};

// The customer's opening receivable and invoices to issue, the supplier's
// opening payable and invoices to receive. True when confirmed: both
// amounts are then replaced by what was entered; else they stay.
bool EditCustOpeningBalance(Decimal &First, Decimal &Second);
bool EditKeshOpeningBalance(Decimal &First, Decimal &Second);

} // namespace quendix
