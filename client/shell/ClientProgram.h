#pragma once

#include <QApplication>

#include <vector>

namespace quendix {

struct MenuNode;

// The application object of both client programs. A failure inside the event
// loop is shown and the loop goes on. Construction names the program, installs
// the translations and the grid's input commit, sets PUB_EXEPATH and takes the
// "-端口N" switch; the client's section (PUB_Dlfs) must be set before.
class ClientApplication final : public QApplication
{
public:
    ClientApplication(int &argc, char **argv, const QString &Name);

    bool notify(QObject *Receiver, QEvent *Event) override;
};

// The "-端口N" switch: the login starts with port N. A settings file that
// cannot take it is reported; the program goes on.
void TakePortSwitch(const QStringList &Arguments);

// The client's program block once its globals are set and its modules
// registered: splash, data module, the main window with Menu, the login and,
// when the login succeeds, the event loop. Returns the event loop's result,
// 0 when the login was abandoned (the main window was never shown). After a
// logout it does not return: the program runs again in the same process, so
// whoever waits for the process (scripts/run) goes on waiting.
int RunClientProgram(const std::vector<MenuNode> &Menu);
// Asks the program block to run the program again once the event loop has
// ended (the logout).
void RequestProgramRestart();

} // namespace quendix
