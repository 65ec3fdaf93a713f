#pragma once

namespace quendix {

class DocumentWindowClass;

// Invoices of the wholesale side: issued to a customer over deliveries
// (111) and received from a customer over sales returns (134).
const DocumentWindowClass &TFRM_XSKPClass();
const DocumentWindowClass &TFRM_XTSPClass();

} // namespace quendix
