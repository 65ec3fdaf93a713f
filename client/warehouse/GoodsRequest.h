#pragma once

namespace quendix {

struct DocumentPolicy;
class DocumentWindowClass;

// Goods request (100): goods and quantities asked for, with a free
// attribute a line; no store, location or price. Saved without the
// concurrency check; posting sets its state only.
DocumentPolicy GoodsRequestPolicy();
const DocumentWindowClass &TFRM_SQDHClass();

} // namespace quendix
