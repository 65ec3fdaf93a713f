#pragma once

namespace quendix {

// Registers the member-card modules, the card file (126) and the retail
// back-office launcher (129), and installs the checkout's card dialog.
void registerMemberCardModules();

} // namespace quendix
