#pragma once

#include "client/documents/DocumentWindow.h"

#include <vector>

namespace quendix {

class DocumentWindowClass;

// The goods history (query 2059, needs a partner number) and stock
// distribution (2051) entries of the purchasing windows: for the current
// line's goods in the document's company; a line without goods opens nothing.
std::vector<DocumentPolicy::QueryEntry> PurchaseGoodsQueries(const QString &History, const QString &Stock);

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
