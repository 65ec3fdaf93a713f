#pragma once

namespace quendix {

struct DocumentPolicy;
class DocumentWindowClass;

// The purchase order (type 89): goods ordered from a supplier with the
// order's payment terms and execution type; it moves no stock.
DocumentPolicy PurchaseOrderPolicy();
const DocumentWindowClass &TFRM_JHDKPClass();

} // namespace quendix
