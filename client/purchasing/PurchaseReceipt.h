#pragma once

namespace quendix {

struct DocumentPolicy;
class DocumentWindowClass;

// The purchase receipt (type 96): goods received from a supplier into one
// store, optionally against the open lines of one purchase order; 付款
// opens the supplier payment for it.
DocumentPolicy PurchaseReceiptPolicy();
const DocumentWindowClass &TFRM_JHRKClass();

// The purchase return (type 97): goods sent back to a supplier, with a
// warning when a line takes out more than the store holds; 收款 opens the
// refund received for it.
DocumentPolicy PurchaseReturnPolicy();
const DocumentWindowClass &TFRM_JTCKClass();

} // namespace quendix
