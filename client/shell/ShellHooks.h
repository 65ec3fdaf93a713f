#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace quendix {

class ClientDataSet;

// What the login and the main window call in parts of the client that are
// built elsewhere (the program update, the report engine).
// Each hook may be empty; the callers then do the nearest sound thing and
// say so to the user.
struct ShellHooks {
    // The program update dialog; true when an update was started.
    std::function<bool()> programUpdate;
    // Shows a report definition (plug-in script, help page) in a preview
    // owned by Parent.
    std::function<void(const QByteArray &Definition, const QString &FileName, QWidget *Parent)> showReport;
    // Prints datasets (component name, dataset) with the stored formats of
    // PrintId, as the print entry does.
    std::function<void(int PrintId, const std::vector<std::pair<QString, ClientDataSet *>> &DataSets)> printWithFormat;
    // Starts the program again after a logout; false when it could not.
    // Empty: the program block runs this program file with its arguments
    // again in the same process once the main window has closed.
    std::function<bool()> restartProgram;
};

ShellHooks &CurrentShellHooks();
void SetShellHooks(ShellHooks Hooks);

// The text shown when a module number has no registered module yet.
QString ModuleNotAvailableText(int ModuleId);

} // namespace quendix
