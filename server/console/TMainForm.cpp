/*
 * Runs the server's console window: it starts and stops the server, lists the sessions, shows live
 * figures and opens the two settings dialogs. Buttons and tray entries lead to the same methods,
 * and the server's stateChanged signal brings the result back through updateActions and
 * refreshState. One timer refreshes the figures while the window is shown; a second one, used only
 * with a tray, keeps the tray icon current even when the window is hidden. The constructor must
 * make the icons, then the window, then the menus, because each step uses what the one before it
 * made. Closing asks first and ends in exitRequested only when the server has stopped.
 */
#include "server/console/TMainForm.h"

#include "foundation/SettingsFile.h"
#include "server/console/ConsolePrompt.h"
#include "server/console/SessionListModel.h"
#include "server/console/TFRM_DATABASECONNECT.h"
#include "server/console/TFRM_SET.h"
#include "server/QovServer.h"
#include "server/util/ServerRoutines.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QVBoxLayout>

#include <unistd.h>

namespace quendix {

namespace {

const QString kCaption = QStringLiteral("Quendix－服务器（多层结构）");

// Draws a 16 by 16 icon in code: a rounded bar for the session list, a disc for the running and
// stopped states. The outline is a darker shade of the same colour.
QIcon paintedIcon(const QColor &colour, bool square)
{
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared before the shape is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(160));
    painter.setBrush(colour);
    // The half-pixel offsets centre the one-pixel outline on whole pixels: the disc runs from 1.5
    // to 14.5, so its outline covers 1 to 15 and stays inside the icon.
    if (square)
        painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 10), 2, 2);
    else
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return QIcon(pixmap);
}

// The edit has no parent yet; the layout it is added to gives it one. An empty hint means no
// tooltip.
QLineEdit *readOnlyEdit(const char *name, const QString &hint = QString())
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setToolTip(hint);
    return edit;
}

} // namespace

TMainForm::TMainForm(QovServer &server, ConsolePrompt &prompt, bool withTray, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_server(server)
    , m_prompt(prompt)
    , m_operator(prompt, this)
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(kCaption);
    // The icons come before buildWindow, which hands the local and remote ones to the session
    // model.
    m_runningIcon = paintedIcon(QColor(0x2e, 0xa0, 0x43), false);
    m_stoppedIcon = paintedIcon(QColor(0xc8, 0x32, 0x32), false);
    m_localIcon = paintedIcon(QColor(0x3a, 0x7b, 0xd5), true);
    m_remoteIcon = paintedIcon(QColor(0xe0, 0x8a, 0x1e), true);
    setWindowIcon(m_runningIcon);

    buildWindow();
    buildMenus();

    // The version is kept as a whole number of thousandths: 5012 is shown as 5.012.
    m_version->setText(QString::number(m_server.context().serverVersion / 1000.0, 'f', 3));
    m_port->setText(QString::number(m_server.settings().port));

    // Only prepared here; showEvent starts this timer and hideEvent stops it.
    m_systemTimer.setInterval(1000);
    connect(&m_systemTimer, &QTimer::timeout, this, &TMainForm::refreshState);

    if (withTray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_trayMenu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Other kinds of click are ignored here. A double click goes through the menu's open
            // action, so both ways end in openConsole.
            if (reason == QSystemTrayIcon::DoubleClick)
                m_trayOpen->trigger();
        });
        m_iconTimer.setInterval(1000);
        connect(&m_iconTimer, &QTimer::timeout, this, &TMainForm::applyTrayIcon);
        m_iconTimer.start();
    }

    // The server is given the address of a member of this window, which is why the destructor has
    // to take it back.
    m_server.setOperator(&m_operator);
    connect(&m_server, &QovServer::stateChanged, this, [this] {
        updateActions();
        refreshState();
    });
    // No stateChanged has reached this window yet, so the first state is read directly. This also
    // gives the tray its icon, which it needs before show.
    updateActions();
    refreshState();
    if (m_tray)
        m_tray->show();
}

TMainForm::~TMainForm()
{
    // Must happen while m_operator still exists: members are destroyed after this body, and the
    // server, held by reference, outlives the window.
    m_server.setOperator(nullptr);
    if (m_tray)
        m_tray->hide();
}

bool TMainForm::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Builds the window from top to bottom: state line, command buttons, session list with its counts,
// figures, settings buttons, status bar. The texts that change are left empty for the constructor,
// updateActions and refreshState to fill.
void TMainForm::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("Label7"));
    m_status->setAlignment(Qt::AlignCenter);
    QFont big = m_status->font();
    big.setBold(true);
    // Scaled from the desktop's own font size: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    m_status->setFont(big);
    layout->addWidget(m_status);

    auto *commands = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("启动"));
    m_start->setObjectName(QStringLiteral("StartButton"));
    m_stop = new QPushButton(QStringLiteral("停止"));
    m_stop->setObjectName(QStringLiteral("StopButton"));
    m_hide = new QPushButton(QStringLiteral("隐藏"));
    m_hide->setObjectName(QStringLiteral("BitBtn1"));
    commands->addWidget(m_start);
    commands->addWidget(m_stop);
    commands->addWidget(m_hide);
    layout->addLayout(commands);
    connect(m_start, &QPushButton::clicked, this, &TMainForm::startServer);
    connect(m_stop, &QPushButton::clicked, this, &TMainForm::stopServer);
    connect(m_hide, &QPushButton::clicked, this, &TMainForm::hideConsole);

    auto *connections = new QGroupBox(QStringLiteral("连接"));
    auto *connectionsLayout = new QGridLayout(connections);
    m_sessionsView = new QTreeView;
    m_sessionsView->setObjectName(QStringLiteral("SessionsListView"));
    m_sessionsView->setRootIsDecorated(false);
    m_sessionsView->setUniformRowHeights(true);
    // copyIp asks for selected rows, and Qt counts a row as selected only when all its columns
    // are.
    m_sessionsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sessionsView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sessionsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sessionsView->setIconSize(QSize(16, 16));
    m_sessionsView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_sessionsView->setFixedSize(420, 160);
    m_sessions = new SessionListModel(m_server.context().sessions, this);
    m_sessions->setImages(m_localIcon, m_remoteIcon);
    // setModel also creates the selection model that buildMenus connects to, so the menus cannot
    // be built earlier. Setting another model later would replace it and lose that connection.
    m_sessionsView->setModel(m_sessions);
    // A width of 0 or less leaves the view's own width for that column.
    auto applyWidths = [this] {
        for (int c = 0; c < m_sessions->columnCount(); ++c) {
            if (m_sessions->columnWidth(c) > 0)
                m_sessionsView->setColumnWidth(c, m_sessions->columnWidth(c));
        }
    };
    applyWidths();
    // New columns and a model reset can bring back default widths, so they are applied again.
    // Connecting after setModel lets the view take in the change first.
    connect(m_sessions, &QAbstractItemModel::columnsInserted, this, applyWidths);
    connect(m_sessions, &QAbstractItemModel::modelReset, this, applyWidths);
    connectionsLayout->addWidget(m_sessionsView, 0, 0, 1, 4);
    m_lanCount = readOnlyEdit("LAN_COUNT", QStringLiteral("已经连接的局域网站点数"));
    m_remoteCount = readOnlyEdit("REMOTE_COUNT", QStringLiteral("已经连接的远程站点数"));
    connectionsLayout->addWidget(new QLabel(QStringLiteral("局域连接数：")), 1, 0);
    connectionsLayout->addWidget(m_lanCount, 1, 1);
    connectionsLayout->addWidget(new QLabel(QStringLiteral("远程连接数：")), 1, 2);
    connectionsLayout->addWidget(m_remoteCount, 1, 3);
    layout->addWidget(connections);

    auto *state = new QGroupBox(QStringLiteral("状态"));
    auto *stateLayout = new QGridLayout(state);
    m_version = readOnlyEdit("EngineVersionEdit");
    m_port = readOnlyEdit("AdminPortEdit");
    m_memory = readOnlyEdit("ServerMemoryEdit");
    m_upTime = readOnlyEdit("UpTimeEdit", QStringLiteral("系统运行的时间"));
    stateLayout->addWidget(new QLabel(QStringLiteral("版本：")), 0, 0);
    stateLayout->addWidget(m_version, 0, 1);
    stateLayout->addWidget(new QLabel(QStringLiteral("端口：")), 0, 2);
    stateLayout->addWidget(m_port, 0, 3);
    stateLayout->addWidget(new QLabel(QStringLiteral("内存：")), 1, 0);
    stateLayout->addWidget(m_memory, 1, 1);
    stateLayout->addWidget(new QLabel(QStringLiteral("时间：")), 1, 2);
    stateLayout->addWidget(m_upTime, 1, 3);
    layout->addWidget(state);

    auto *settings = new QHBoxLayout;
    m_databaseButton = new QPushButton(QStringLiteral("数据通道"));
    m_databaseButton->setObjectName(QStringLiteral("spSkinButton32"));
    m_settingsButton = new QPushButton(QStringLiteral("系统参数"));
    m_settingsButton->setObjectName(QStringLiteral("spSkinButton1"));
    settings->addWidget(m_databaseButton);
    settings->addWidget(m_settingsButton);
    layout->addLayout(settings);
    connect(m_databaseButton, &QPushButton::clicked, this, &TMainForm::openDatabaseConnection);
    connect(m_settingsButton, &QPushButton::clicked, this, &TMainForm::openServerSettings);

    m_statusBar = new QStatusBar;
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar->setSizeGripEnabled(false);
    const int widths[6] = {50, 100, 80, 130, 70, 50};
    const QString fixed[6] = {QStringLiteral("本机IP"), QString(), QStringLiteral("数据库服务器"), QString(),
                              QStringLiteral("数据库类型"), QString()};
    // The panels come in pairs: 0, 2 and 4 hold fixed, centred captions, and 1, 3 and 5 hold the
    // values that refreshState writes, namely the address, the database server's name and the
    // database type.
    for (int i = 0; i < 6; ++i) {
        auto *panel = new QLabel(fixed[i]);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        if (i % 2 == 0)
            panel->setAlignment(Qt::AlignCenter);
        m_statusBar->addWidget(panel);
        m_panels[static_cast<size_t>(i)] = panel;
    }
    layout->addWidget(m_statusBar);
}

// Needs the session view and its model from buildWindow. Both menus are made even without a tray,
// so updateActions can set the tray entries without testing for them.
void TMainForm::buildMenus()
{
    m_sessionsMenu = new QMenu(this);
    m_sessionsMenu->setObjectName(QStringLiteral("SessionsPopup"));
    m_copyIp = m_sessionsMenu->addAction(QStringLiteral("复制IP"));
    m_copyIp->setObjectName(QStringLiteral("CopyIpAction"));
    connect(m_copyIp, &QAction::triggered, this, &TMainForm::copyIp);
    connect(m_sessionsView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TMainForm::updateCopyIp);
    // A selected session can disappear by itself, so the copy entry is also checked when rows go
    // or the model is reset.
    connect(m_sessions, &QAbstractItemModel::rowsRemoved, this, &TMainForm::updateCopyIp);
    connect(m_sessions, &QAbstractItemModel::modelReset, this, &TMainForm::updateCopyIp);
    connect(m_sessionsView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        updateCopyIp();
        // The copy entry is the only one in this menu; with it hidden an empty menu would pop up.
        // The position comes in viewport coordinates, hence the mapping through viewport().
        if (m_copyIp->isVisible())
            m_sessionsMenu->popup(m_sessionsView->viewport()->mapToGlobal(pos));
    });
    updateCopyIp();

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    m_trayOpen = m_trayMenu->addAction(QStringLiteral("打开"));
    m_trayMenu->setDefaultAction(m_trayOpen);
    m_trayMenu->addSeparator();
    m_trayDatabase = m_trayMenu->addAction(QStringLiteral("数据通道"));
    m_traySettings = m_trayMenu->addAction(QStringLiteral("系统参数"));
    m_trayMenu->addSeparator();
    m_trayStart = m_trayMenu->addAction(QStringLiteral("启动"));
    m_trayStop = m_trayMenu->addAction(QStringLiteral("停止"));
    m_trayMenu->addSeparator();
    m_trayExit = m_trayMenu->addAction(QStringLiteral("退出"));
    connect(m_trayOpen, &QAction::triggered, this, &TMainForm::openConsole);
    connect(m_trayDatabase, &QAction::triggered, this, &TMainForm::openDatabaseConnection);
    connect(m_traySettings, &QAction::triggered, this, &TMainForm::openServerSettings);
    connect(m_trayStart, &QAction::triggered, this, &TMainForm::startServer);
    connect(m_trayStop, &QAction::triggered, this, &TMainForm::stopServer);
    // Exit goes through close, so it meets the same question and stop as the window's close
    // button. Qt delivers the close event to a hidden window too.
    connect(m_trayExit, &QAction::triggered, this, &QWidget::close);
}

// Start is enabled exactly when stop is not, and the settings entries follow start. Each button is
// set together with its tray entry, so a new command needs both.
void TMainForm::updateActions()
{
    const bool stopped = m_server.stopped();
    m_status->setText(stopped ? QStringLiteral("程序服务器（停止）") : QStringLiteral("程序服务器（运行）"));
    m_start->setEnabled(stopped);
    m_trayStart->setEnabled(stopped);
    m_stop->setEnabled(!stopped);
    m_trayStop->setEnabled(!stopped);
    // The settings windows change what only a stopped server may change.
    m_databaseButton->setEnabled(stopped);
    m_trayDatabase->setEnabled(stopped);
    m_settingsButton->setEnabled(stopped);
    m_traySettings->setEnabled(stopped);
    // Stored before applyTrayIcon runs, because that method reads it, both here and on each tick
    // of the icon timer.
    m_trayTip = stopped ? QStringLiteral("程序服务器已经停止") : QStringLiteral("程序服务器已经运行");
    applyTrayIcon();
}

void TMainForm::applyTrayIcon()
{
    if (!m_tray)
        return;
    m_tray->setIcon(m_server.stopped() ? m_stoppedIcon : m_runningIcon);
    m_tray->setToolTip(m_trayTip);
}

// Fills the figures from the server on each call and keeps nothing in between. A stopped server
// gets fixed values, so no address, name or count from the last run stays on show.
void TMainForm::refreshState()
{
    if (m_server.stopped()) {
        m_panels[1]->setText(QStringLiteral("0.0.0.0"));
        m_statusBar->setToolTip(QStringLiteral("0.0.0.0"));
        m_panels[3]->clear();
        m_panels[5]->clear();
        m_lanCount->setText(QStringLiteral("0"));
        m_remoteCount->setText(QStringLiteral("0"));
        m_upTime->setText(QStringLiteral("停止"));
    } else {
        const QStringList addresses = LocalIpv4Addresses();
        // The panel has room for one address, so it shows the first; the tooltip lists them all,
        // one to a line.
        m_panels[1]->setText(addresses.isEmpty() ? QStringLiteral("0.0.0.0") : addresses.first());
        m_statusBar->setToolTip(addresses.join(u'\n'));
        m_panels[3]->setText(m_server.settings().serverName);
        m_panels[5]->setText(m_server.context().databaseType);
        int remote = 0;
        int local = 0;
        for (const SessionList::Row &row : m_server.context().sessions.rows()) {
            // Image 2 marks a remote session and any other value counts as local, so the two
            // counts add up to the number of rows.
            if (row.image == 2)
                ++remote;
            else
                ++local;
        }
        m_lanCount->setText(QString::number(local));
        m_remoteCount->setText(QString::number(remote));
        const int32_t seconds = m_server.context().uptimeSeconds();
        // A negative uptime is shown as zero.
        m_upTime->setText(FormatDuration(seconds < 0 ? 0 : seconds));
    }
    // Outside the branches, as memory is shown whether the server runs or not.
    m_memory->setText(QString::number(double(ProcessMemoryFigure()) / 10000.0, 'f', 2) + QStringLiteral(" MB"));
}

// Changes no widget itself: the buttons and texts follow when the server emits stateChanged.
// stopServer works the same way.
void TMainForm::startServer()
{
    m_server.StartServer(true);
}

void TMainForm::stopServer()
{
    m_server.StopServer(true);
}

// Does nothing while a settings dialog is open. Otherwise it undoes hiding and minimising, then
// brings the window to the front.
void TMainForm::openConsole()
{
    if (m_dialogOpen)
        return;
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::openDatabaseConnection()
{
    // exec below runs its own event loop, so a tray entry can call in again while a dialog is up;
    // the flag keeps it to one dialog. The stopped test repeats the disabled buttons because this
    // method is public.
    if (m_dialogOpen || !m_server.stopped())
        return;
    m_dialogOpen = true;
    TFRM_DATABASECONNECT dialog(m_prompt, this);
    dialog.exec();
    m_dialogOpen = false;
}

void TMainForm::openServerSettings()
{
    if (m_dialogOpen || !m_server.stopped())
        return;
    // Nothing to edit before the settings file exists.
    if (!QFileInfo::exists(SettingsFilePath()))
        return;
    m_dialogOpen = true;
    // The result of exec is not needed, since the dialog writes the settings in its own accept.
    TFRM_SET dialog(m_prompt, this);
    dialog.exec();
    m_dialogOpen = false;
}

void TMainForm::hideConsole()
{
    // Without a tray icon a hidden window could not be opened again.
    if (m_tray)
        hide();
    else
        showMinimized();
}

void TMainForm::updateCopyIp()
{
    // Hidden rather than greyed out: the context menu handler reads this visibility to decide
    // whether to open the menu.
    m_copyIp->setVisible(m_sessionsView->selectionModel()->hasSelection());
}

void TMainForm::copyIp()
{
    const QModelIndexList selected = m_sessionsView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // Takes the text of the row's first cell.
    QGuiApplication::clipboard()->setText(m_sessions->firstCell(selected.first().row()));
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Refused first, so that both early returns leave the window open; only the end of the
    // function accepts the event.
    event->ignore();
    if (!m_prompt.ask(this, QStringLiteral("您是否退出程序服务器，如果继续则可能会导致客户端不能连接？"),
                      ConsolePrompt::Icon::Warning))
        return;
    m_server.StopServer(true);
    // The stop request may leave the server running. In that case the window stays and
    // exitRequested is not sent.
    if (!m_server.stopped())
        return;
    event->accept();
    Q_EMIT exitRequested();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshed at once, as the timer's first tick comes a second later and the figures may be old
    // after a time hidden.
    refreshState();
    m_systemTimer.start();
    // Done each time the window is shown, so it returns to its corner even if it was moved before.
    placeWindow();
}

void TMainForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_systemTimer.stop();
}

void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_tray && isMinimized()) {
        // Minimised means out of the way, into the tray.
        QTimer::singleShot(0, this, [this] {
            // Runs from the event loop, after the state change has been handled. The minimised
            // flag is cleared before hiding, so that the window does not come back minimised. With
            // this as context, the call is dropped if the window is gone.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
}

// Puts the window in the lower right corner, 10 pixels from the edges of the area that panels and
// taskbars leave free.
void TMainForm::placeWindow()
{
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QSize frame = frameGeometry().size();
    // QRect's right and bottom lie one pixel inside the true edge, hence the + 1. For a free area
    // of 1920 by 1040 at the origin and a frame of 500 by 600, x is 1919 + 1 - 500 - 10 = 1410 and
    // y is 1039 + 1 - 600 - 10 = 430.
    move(area.right() + 1 - frame.width() - 10, area.bottom() + 1 - frame.height() - 10);
}

} // namespace quendix
