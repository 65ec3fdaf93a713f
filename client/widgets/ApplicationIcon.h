#pragma once

class QIcon;

namespace quendix {

// The system's own icon, given to the application so that every window
// without an icon of its own (dialogs, module windows) shows it.
const QIcon &ApplicationIcon();
void InstallApplicationIcon();

} // namespace quendix
