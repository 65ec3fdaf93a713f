#pragma once

namespace quendix {

struct DocumentPolicy;
class DocumentWindowClass;

// Advances: money paid to a supplier (112) or received from a customer
// (113) before any goods document; a header alone, posted by the server
// into the partner's advance balance.
DocumentPolicy AdvancePolicy(int Djlx);
const DocumentWindowClass &TFRM_YFKClass();
const DocumentWindowClass &TFRM_YSKClass();

} // namespace quendix
