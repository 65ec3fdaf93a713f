#pragma once

#include "client/documents/SettlementWindow.h"
#include "foundation/Decimal.h"

namespace quendix {

// The tax contained in a tax-inclusive invoice amount at TaxPercent
// (17 = 17%): the rate is rounded to four places first, then
// Amount / (1 + rate) x rate, rounded to four places, halves to even.
Decimal InvoiceTaxAmount(Decimal Amount, Decimal TaxPercent);

// Header, lines and settlement answers of the invoice types: received from
// a supplier (110), issued for purchase returns (135), issued to a customer
// (111) and received for sales returns (134).
DocumentPolicy InvoiceDocumentPolicy(int Djlx);
SettlementPolicy InvoiceSettlementPolicy(int Djlx);

// An invoice over goods documents not yet fully invoiced: the settlement
// window with the invoice kind (METHOD3 from FPML), which must be chosen
// before sources are picked and whose rate gives the tax amount SE at
// save, and open amounts the user may lower.
class InvoiceWindow final : public SettlementWindow
{
    Q_OBJECT
public:
    InvoiceWindow(const DocumentWindowClass &FormClass, int Djlx, QWidget *parent = nullptr);

    void PickSources() override;

protected:
    void writeHeader() override;
};

// The class of one invoice type.
class InvoiceWindowClass final : public SettlementWindowClass
{
public:
    explicit InvoiceWindowClass(int Djlx);
};

} // namespace quendix
