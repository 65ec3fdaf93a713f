#pragma once

namespace quendix {

struct DocumentPolicy;
struct SettlementPolicy;
class DocumentWindowClass;

// The customer receipt (type 107): collects for wholesale deliveries, in
// part from the customer's advance (F6) and against the opening receivable
// balance (F7).
SettlementPolicy CustomerReceiptPolicy();
const DocumentWindowClass &TFRM_XSSKClass();

// The refund paid for sales returns (type 108): the whole amount is paid now.
SettlementPolicy ReturnRefundPaidPolicy();
const DocumentWindowClass &TFRM_XTFKClass();

} // namespace quendix
