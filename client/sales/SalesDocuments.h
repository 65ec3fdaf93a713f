#pragma once

#include "client/documents/DocumentWindow.h"
#include "foundation/Decimal.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace quendix {

class TQovScript;

// The wholesale windows: the sales order (92), the delivery (98), the sales
// return (99) and the shop daily report (287). Each is the document window
// with a policy of its own; what the types add to the base (the customer's
// prices, the cost at the line's location, the credit limit, the return-rate
// rules, the batch check, the installation's line formula) lives here.
class SalesDocumentWindow final : public DocumentWindow
{
    Q_OBJECT
public:
    SalesDocumentWindow(const DocumentWindowClass &FormClass, QWidget *parent = nullptr);
    ~SalesDocumentWindow() override;

    // The DISCOUNT of the customer last entered; 0 at opening.
    Decimal CustomerDiscount() const { return m_discount; }

protected:
    void lineRule(const QString &field) override;
    void lineCheck() override;

private:
    static DocumentPolicy policyFor(int Djlx, SalesDocumentWindow *self);
    void buildControls();
    void customerChanged();
    void customerPrices(ClientDataSet &l);
    void costRule(ClientDataSet &l);
    void returnLineCheck(ClientDataSet &l);
    void creditCheck();
    void returnRateCheck();
    void memoCheck();
    void writeHeaderControls();
    void loadFormula();
    void runFormula(const QString &field);
    double pickedDate() const;
    QString customerText() const;

    Decimal m_discount;
    int m_sll = 0;
    int m_jel = 0;
    int m_ts = 0;
    QLineEdit *m_customer = nullptr;
    QPlainTextEdit *m_memoEdit = nullptr;
    QComboBox *m_weather = nullptr;
    QLineEdit *m_temperature = nullptr;
    std::unique_ptr<TQovScript> m_formula;
    bool m_hasFormula = false;
};

const DocumentWindowClass &TFRM_XSDKPClass(); // 92 sales order
const DocumentWindowClass &TFRM_XSCKClass(); // 98 delivery
const DocumentWindowClass &TFRM_XTRKClass(); // 99 sales return
const DocumentWindowClass &TFRM_XSRBClass(); // 287 shop daily report

} // namespace quendix
