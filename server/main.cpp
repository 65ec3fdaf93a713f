// QOV_SERVER: the application server. With a desktop it runs with its
// console window (and a tray icon where the desktop has a tray); as a
// service or with "NI" it runs without any window.

#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "server/InstanceLock.h"
#include "server/QovServer.h"
#include "server/ServerCommandLine.h"
#include "server/ServerSettings.h"
#include "server/ServiceUnit.h"
#include "server/StopSignalNotifier.h"
#include "server/util/ServerRoutines.h"

#ifdef QUENDIX_SERVER_CONSOLE
#include "server/console/MessageBoxPrompt.h"
#include "server/console/TMainForm.h"

#include <QApplication>
#include <QSessionManager>
#endif

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

using namespace quendix;

namespace {

const QString kDescription = QStringLiteral("Quendix");

void printError(const QString &text)
{
    QTextStream(stderr) << QStringLiteral("QOV_SERVER: ") << text << Qt::endl;
}

void printInfo(const QString &text)
{
    QTextStream(stdout) << text << Qt::endl;
}

QString messageOf(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const Exception *>(&e))
        return q->message();
    return QString::fromUtf8(e.what());
}

// The "端口" switch with a whole number outside 0-65535 is refused rather
// than ignored; 0 (a free port) is for tests. Answers the port to use, if
// the command line names one.
std::optional<uint16_t> portSwitch(const QStringList &arguments, bool *refused)
{
    *refused = false;
    std::optional<uint16_t> port;
    for (const QString &a : arguments) {
        QString rest;
        if (!FindSwitchValue(a, QStringLiteral("端口"), rest))
            continue;
        bool ok = false;
        const qlonglong value = rest.toLongLong(&ok);
        if (!ok)
            continue; // "-端口=3000": the setting's port applies
        if (value < 0 || value > 65535) {
            printError(QStringLiteral("端口 %1 无效，端口必须在 1 到 65535 之间").arg(rest));
            *refused = true;
            return std::nullopt;
        }
        port = static_cast<uint16_t>(value);
    }
    return port;
}

int runServiceCommand(const ServerCommandLine &commandLine, const ServerSettings &settings)
{
    ServiceUnit unit;
    unit.programName = settings.programName;
    unit.executable = QCoreApplication::applicationFilePath();
    unit.description = kDescription + QStringLiteral("－程序服务器（多层结构） - ") + settings.programName;
    unit.configDir = QFileInfo(SettingsFilePath()).absolutePath();
    unit.serverHome = settings.baseFolder;
    const QString folder = ServiceUnit::unitFolder();
    try {
        if (commandLine.install) {
            unit.account = ServiceUnit::serviceAccount();
            unit.prepareAccount();
            const QString path = unit.install(folder);
            printInfo(QStringLiteral("已经写入服务单元 %1").arg(path));
            printInfo(QStringLiteral("启用服务：systemctl daemon-reload && systemctl enable --now %1").arg(unit.fileName()));
        } else {
            const QString path = unit.uninstall(folder);
            printInfo(QStringLiteral("已经删除服务单元 %1").arg(path));
            printInfo(QStringLiteral("请再执行：systemctl daemon-reload"));
        }
    } catch (const std::exception &e) {
        printError(messageOf(e));
        return 1;
    }
    return 0;
}

// Stops the server and ends the event loop on SIGTERM and SIGINT.
std::unique_ptr<StopSignalNotifier> watchStopSignals(QovServer &server)
{
    auto notifier = std::make_unique<StopSignalNotifier>();
    QObject::connect(notifier.get(), &StopSignalNotifier::stopRequested, &server, [&server](int) {
        server.StopServer(false);
        // exit(), not quit(): quit() would first ask the console to close.
        // An engine that had failed makes the service manager see a failure.
        QCoreApplication::exit(server.engineFailed() ? 1 : 0);
    });
    return notifier;
}

int runHeadless(QovServer &server)
{
    std::unique_ptr<StopSignalNotifier> stopSignals;
    try {
        server.InitServer();
        stopSignals = watchStopSignals(server);
    } catch (const std::exception &e) {
        printError(messageOf(e));
        return 1;
    }
    if (!server.StartServer(false)) {
        // Without a console nobody could start it again: let the service
        // manager see the failure.
        printError(QStringLiteral("启动程序服务器出错 - ") + server.lastError());
        return 1;
    }
    // Without the engine nobody serves: end so that the service manager
    // starts the server again.
    QObject::connect(&server, &QovServer::engineLost, &server, [](const QString &message) {
        printError(message);
        QCoreApplication::exit(1);
    });
    const QString running = QStringLiteral("程序服务器已经运行，端口：%1").arg(server.listeningPort());
    if (server.settings().port == 0)
        server.WriteLog(running);
    printInfo(running);
    return QCoreApplication::exec();
}

#ifdef QUENDIX_SERVER_CONSOLE
bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int runConsole(QovServer &server)
{
    MessageBoxPrompt prompt;
    std::unique_ptr<StopSignalNotifier> stopSignals;
    try {
        server.InitServer();
        stopSignals = watchStopSignals(server);
    } catch (const std::exception &e) {
        printError(messageOf(e));
        prompt.tell(nullptr, messageOf(e), ConsolePrompt::Icon::Critical);
        return 1;
    }
    TMainForm form(server, prompt, TMainForm::trayAvailable());
    QObject::connect(&form, &TMainForm::exitRequested, qApp, [] { QCoreApplication::exit(0); });
    // The server has stopped; the operator may start it again.
    QObject::connect(&server, &QovServer::engineLost, &form, [&prompt, &form](const QString &message) {
        prompt.tell(&form, message, ConsolePrompt::Icon::Critical);
    });
    // The desktop session ends: stop the server, asking only when the
    // session manager lets us.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form,
                     [&server](QSessionManager &manager) { server.StopServer(manager.allowsInteraction()); });
    if (!form.hasTray())
        form.show();
    // Started from the event loop, so that a stop signal during the start
    // (or its error box) ends the program.
    QTimer::singleShot(0, &server, [&server] { server.StartServer(true); });
    return QCoreApplication::exec();
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ServerCommandLine commandLine = ServerCommandLine::parse(arguments);
    const bool serviceCommand = commandLine.install || commandLine.uninstall;

    // Only a start takes the port; the first one records it in the defaults.
    bool refused = false;
    const std::optional<uint16_t> port = serviceCommand ? std::nullopt : portSwitch(arguments, &refused);
    if (refused)
        return 2;

    // The file keeps the external server's password (scrambled).
    SetSettingsFilePrivate(true);
    try {
        ServerSettings::writeDefaultsWhenMissing(port.value_or(0));
    } catch (const Exception &e) {
        // The server runs on its defaults; only the settings windows lack a file.
        printError(e.message());
    }
    ServerSettings settings = ServerSettings::load();

    if (serviceCommand) {
        // Only the unit is written or removed; nothing is started.
        QCoreApplication app(argc, argv);
        return runServiceCommand(commandLine, settings);
    }

    if (port)
        settings.port = *port;

    bool headless = commandLine.noUserInterface || settings.noUserInterface;
#ifdef QUENDIX_SERVER_CONSOLE
    if (!headless && !displayAvailable()) {
        printError(QStringLiteral("没有图形显示（DISPLAY、WAYLAND_DISPLAY 都没有设置），程序服务器在没有界面的方式下运行"));
        headless = true;
    }
#else
    if (!headless)
        printError(QStringLiteral("这个程序服务器没有控制台窗口，在没有界面的方式下运行"));
    headless = true;
#endif
    settings.noUserInterface = headless;

    InstanceLock lock(settings.baseFolder, settings.programName);
    switch (lock.tryLock()) {
    case InstanceLock::Result::Locked:
        break;
    case InstanceLock::Result::HeldByOther:
        // Another copy serves this data folder; this one ends quietly.
        printError(QStringLiteral("程序服务器已经在文件夹“%1”上运行").arg(settings.baseFolder));
        return 0;
    case InstanceLock::Result::Failed:
        printError(lock.errorText());
        return 1;
    }

#ifdef QUENDIX_SERVER_CONSOLE
    if (!headless) {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        QovServer server(settings);
        server.setSettingsSource([] { return ServerSettings::load(); });
        return runConsole(server);
    }
#endif
    QCoreApplication app(argc, argv);
    QovServer server(settings);
    server.setSettingsSource([] { return ServerSettings::load(); });
    return runHeadless(server);
}
