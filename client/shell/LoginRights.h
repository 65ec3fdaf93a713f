#pragma once

namespace quendix {

// The shell's own rights loader, used until the data module installs its
// own: reads the RIGHTSITM rows of RightsUserId (module, item) and installs
// a rights check over them. User 1 holds every right.
void LoadLoginRights(int RightsUserId);

} // namespace quendix
