#pragma once

namespace quendix {

// Whether documents, stock or locations of company CorpNo refer to store or
// location StoreNo: the store columns of document headers, the stock rows
// and, for a store, its locations; for a location (Location true) also
// every HW column of document lines and stock. Columns a database does not
// have yet are left out.
bool StoreInUse(int CorpNo, int StoreNo, bool Location);

} // namespace quendix
