#pragma once

#include <QString>

namespace quendix {

// The help page file of a module (a report definition) in the help folder
// of the user's data folder.
QString HelpFileName(int Module);

// Shows the help page of Module in the report preview, one window at a
// time: "设计" there edits the page and saves it to its file (a module
// without one gets an empty page to design). Does nothing while one is open.
void ShowModuleHelp(int Module);

} // namespace quendix
