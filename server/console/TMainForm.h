#pragma once

#include "server/console/ConsoleOperator.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <array>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTreeView;

namespace quendix {

class ConsolePrompt;
class QovServer;
class SessionListModel;

// The server's console window: state, sessions, start and stop, the two
// settings windows, and the tray icon where the desktop has a tray.
class TMainForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    // withTray: show an icon in the tray (the window then starts hidden);
    // without one the window is the only way in and hiding minimises it.
    TMainForm(QovServer &server, ConsolePrompt &prompt, bool withTray, QWidget *parent = nullptr);
    ~TMainForm() override;

    static bool trayAvailable();
    bool hasTray() const { return m_tray != nullptr; }
    bool dialogOpen() const { return m_dialogOpen; }

    // The state shown (counts, uptime, addresses, memory); the timer calls
    // it every second while the window is visible.
    void refreshState();

    void startServer();
    void stopServer();
    void openConsole();
    void openDatabaseConnection();
    void openServerSettings();

Q_SIGNALS:
    // The operator chose to end the program and the server is stopped.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void updateActions();
    void applyTrayIcon();
    void placeWindow();
    void hideConsole();
    void updateCopyIp();
    void copyIp();

    QovServer &m_server;
    ConsolePrompt &m_prompt;
    ConsoleOperator m_operator;
    bool m_dialogOpen = false;

    QIcon m_runningIcon, m_stoppedIcon, m_localIcon, m_remoteIcon;

    QLabel *m_status = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_hide = nullptr;
    QTreeView *m_sessionsView = nullptr;
    SessionListModel *m_sessions = nullptr;
    QLineEdit *m_lanCount = nullptr;
    QLineEdit *m_remoteCount = nullptr;
    QLineEdit *m_version = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_memory = nullptr;
    QLineEdit *m_upTime = nullptr;
    QPushButton *m_databaseButton = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QStatusBar *m_statusBar = nullptr;
    std::array<QLabel *, 6> m_panels{};

    QMenu *m_sessionsMenu = nullptr;
    QAction *m_copyIp = nullptr;
    QMenu *m_trayMenu = nullptr;
    QAction *m_trayOpen = nullptr;
    QAction *m_trayDatabase = nullptr;
    QAction *m_traySettings = nullptr;
    QAction *m_trayStart = nullptr;
    QAction *m_trayStop = nullptr;
    QAction *m_trayExit = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QString m_trayTip;

    QTimer m_systemTimer;
    QTimer m_iconTimer;
};

} // namespace quendix
