#pragma once

namespace quendix {

struct DocumentPolicy;
struct SettlementPolicy;
class DocumentWindowClass;

// The supplier payment (type 106): pays purchase receipts, in part from
// the supplier's advance (F6) and against the opening payable balance (F7).
SettlementPolicy SupplierPaymentPolicy();
const DocumentWindowClass &TFRM_JHFKClass();

// The refund received for purchase returns (type 109): the whole amount is
// received now.
SettlementPolicy ReturnRefundReceivedPolicy();
const DocumentWindowClass &TFRM_JTSKClass();

} // namespace quendix
