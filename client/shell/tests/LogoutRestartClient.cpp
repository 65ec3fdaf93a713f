// A client program for the logout test. Arguments: "-端口N", a notes file and
// the password of user 1. Each run logs user 1 on through the login dialog
// and adds its process id to the notes; the first run then logs out, the
// second ends.

#include "client/core/SessionValues.h"
#include "client/shell/ClientProgram.h"
#include "client/shell/MainMenuDefinition.h"
#include "client/shell/ShellWindowModules.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"

#include <QFile>
#include <QLineEdit>
#include <QTimer>

using namespace quendix;

int main(int argc, char **argv)
{
    UpdateSession([](SessionValues &s) { s.PUB_Dlfs = 1; });
    ClientApplication app(argc, argv, QStringLiteral("VQ"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    registerShellWindowModules();

    bool done = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (auto *login = qobject_cast<TPasswordDlg *>(QApplication::activeModalWidget())) {
            login->findChild<QLineEdit *>(QStringLiteral("ED_USERID"))->setText(QStringLiteral("1"));
            login->findChild<QLineEdit *>(QStringLiteral("ED_PASSWORD"))->setText(arguments.at(3));
            login->OkClicked();
            return;
        }
        TMAINFORM *main = TMAINFORM::Instance();
        if (done || !main || !main->isVisible())
            return;
        done = true;
        QFile notes(arguments.at(2));
        if (!notes.open(QIODevice::ReadWrite | QIODevice::Append))
            QCoreApplication::exit(3);
        notes.seek(0);
        const bool first = notes.readAll().isEmpty();
        notes.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        notes.close();
        if (first)
            main->Logout();
        else
            main->CloseWithoutQuestion();
    });
    watch.start();
    return RunClientProgram(MainMenuDefinition());
}
