#pragma once

#include <functional>

namespace quendix {

class ClientDataSet;

// Sends the changes of DataSet to the server with Apply right after a post
// (Reedit) or a delete. A refusal is shown; the posted row goes back into
// edit with what the user typed, a deleted row comes back. True when the
// changes were stored or there were none.
bool ApplyRowChanges(ClientDataSet &DataSet, bool Reedit, const std::function<void()> &Apply);

// Posts the row of DataSet after Check (the window's rules). A refusal of
// either is shown and the row stays in edit, nothing sent; true when posted.
bool PostCheckedRow(ClientDataSet &DataSet, const std::function<void()> &Check);

// Drops the row being edited and a row the server refused, still pending.
void CancelRowChanges(ClientDataSet &DataSet);

} // namespace quendix
