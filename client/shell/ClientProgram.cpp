/*
 * Takes a client from process start to exit. The application object applies the saved settings and
 * the port switch; the program block then shows the splash, builds the data module and main
 * window, asks for the login and enters the event loop. A restart is a flag raised while the loop
 * runs and read once the main window is gone and the server disconnected; the process then
 * replaces itself by exec. Exceptions from event handlers are shown in notify, so they do not
 * unwind through the loop.
 */
#include "client/shell/ClientProgram.h"

#include "client/core/ClientSettings.h"
#include "client/core/ClientTransport.h"
#include "client/core/SessionValues.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFrmHelp.h"
#include "client/shell/TFROM_SAMPLE.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"
#include "client/widgets/GridInputCommit.h"
#include "client/widgets/PlatformTranslations.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_CONNECT.h"
#include "foundation/Exception.h"

#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSpinBox>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <unistd.h>

namespace quendix {

namespace {

// "-端口N" (also with "/" or a backslash), as the server takes it: the login
// starts with port N, as if the user had typed it. 0 when not given.
int portSwitch(const QStringList &Arguments)
{
    // The first argument with a usable port wins: "-端口8080" leaves "端口8080", and the text after
    // the two characters gives 8080. A value such as 0, 70000 or "abc" is passed over and the
    // search goes on.
    for (const QString &a : Arguments) {
        if (a.size() < 2 || !QStringLiteral("-/\\").contains(a.front()))
            continue;
        const QString rest = a.mid(1);
        if (!rest.startsWith(QStringLiteral("端口"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int port = rest.mid(2).trimmed().toInt(&ok);
        if (ok && port > 0 && port <= 65535)
            return port;
    }
    return 0;
}

// A reference to one function-local flag, so the setter and the program block share the same
// state.
bool &restartRequested()
{
    static bool requested = false;
    return requested;
}

// Replaces this process by the program file with the same arguments; returns
// only when that failed, after saying why.
void execProgramAgain()
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    std::vector<QByteArray> arguments;
    for (const QString &a : QCoreApplication::arguments())
        arguments.push_back(QFile::encodeName(a));
    // The pointers refer to the buffers held in arguments, which must stay alive and unchanged
    // until execv.
    std::vector<char *> argv;
    for (QByteArray &a : arguments)
        argv.push_back(a.data());
    // execv needs a null pointer to find the end of the list.
    argv.push_back(nullptr);
    // A successful exec drops unwritten stdio buffers, so they are flushed first.
    std::fflush(nullptr);
    ::execv(program.constData(), argv.data());
    // Saved at once, because building the message may change errno.
    const int error = errno;
    ShowMessage(QStringLiteral("不能重新启动程序“%1”：%2")
                    .arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(std::strerror(error))));
}

// The start-up check of scripts/run (QUENDIX_STARTUP_CHECK set): once the
// login window is shown the program says so, with the port the login holds,
// and closes the window as the user's cancel would, so the program ends.
class LoginShownCheck final : public QObject
{
    Q_DISABLE_COPY_MOVE(LoginShownCheck)

public:
    LoginShownCheck() = default;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QDialog *>(Watched);
        if (dialog && dialog->objectName() == QLatin1String("PasswordDlg")) {
            const auto *port = dialog->findChild<QSpinBox *>(QStringLiteral("SE_PORT"));
            QTextStream(stdout) << QCoreApplication::applicationName() << QStringLiteral(": login window shown, port ")
                                << (port ? port->value() : 0) << Qt::endl;
            // The Show event is still being delivered here; the zero timer delays the reject until
            // control is back in an event loop.
            QTimer::singleShot(0, dialog, &QDialog::reject);
        }
        return false;
    }
};

} // namespace

void RequestProgramRestart()
{
    restartRequested() = true;
}

void TakePortSwitch(const QStringList &Arguments)
{
    const int port = portSwitch(Arguments);
    if (port == 0)
        return;
    try {
        ClientSettings(Session().PUB_Dlfs).SetServerPort(port);
    } catch (const Exception &e) {
        // The program still starts; the login shows the port it has.
        ShowWarning(QStringLiteral("端口%1不能写入设置文件，登录时请输入这个端口。").arg(port) + e.message());
    }
}

ClientApplication::ClientApplication(int &argc, char **argv, const QString &Name)
    : QApplication(argc, argv)
{
    setApplicationName(Name);
    // Translations come before the port switch, which may open a warning box.
    InstallPlatformTranslations(ClientSettings(Session().PUB_Dlfs).Language());
    InstallGridInputCommit();
    UpdateSession([](SessionValues &s) { s.PUB_EXEPATH = QCoreApplication::applicationDirPath(); });
    TakePortSwitch(QCoreApplication::arguments());
}

// Qt does not support exceptions passing through its event loop. After a caught one the event
// counts as not handled.
bool ClientApplication::notify(QObject *Receiver, QEvent *Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
    return false;
}

int RunClientProgram(const std::vector<MenuNode> &Menu)
{
    // The guarded pointer turns null if the splash is deleted elsewhere, hence the tests before
    // its later uses.
    QPointer<TFROM_SAMPLE> splash = new TFROM_SAMPLE;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    TFmDBHead1 dataModule;
    dataModule.SetHelpHook([](QWidget *, int ModuleNo) {
        try {
            ShowModuleHelp(ModuleNo);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    dataModule.SetRuntimeParamsHook([](QWidget *, int ModuleNo) {
        try {
            ShowRuntimeParams(ModuleNo);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });

    // Must be installed before the login dialog opens, or its Show event would be missed.
    LoginShownCheck startupCheck;
    if (!qEnvironmentVariableIsEmpty("QUENDIX_STARTUP_CHECK"))
        qApp->installEventFilter(&startupCheck);

    int result = 0;
    {
        // The inner block destroys the main window before the server is disconnected, while the
        // data module still exists.
        TMAINFORM mainWindow(Menu, nullptr);
        if (ShowLoginDialog()) {
            if (splash)
                splash->repaint();
            mainWindow.showMaximized();
            mainWindow.ShowAfterLogin(splash);
            result = QApplication::exec();
        }
        if (splash)
            splash->close();
    }
    DisconnectServer();
    if (restartRequested()) {
        // Execution continues past execProgramAgain when the exec failed, so 1 reports that
        // failure.
        restartRequested() = false;
        execProgramAgain();
        return 1;
    }
    return result;
}

} // namespace quendix
