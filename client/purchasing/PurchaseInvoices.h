#pragma once

namespace quendix {

class DocumentWindowClass;

// Invoices of the purchasing side: received from a supplier over purchase
// receipts (110) and issued to a supplier over purchase returns (135).
const DocumentWindowClass &TFRM_JHSPClass();
const DocumentWindowClass &TFRM_JTKPClass();

} // namespace quendix
