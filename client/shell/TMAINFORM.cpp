/*
 * Builds the main window around a menu whose items carry numbers: a click goes through
 * itemTriggered to RunMenuNumber, which turns the number into a module, a plug-in or a built-in
 * action. The constructor hooks the window into the transport and the module forms, and the
 * destructor takes those hooks out again. ShowAfterLogin needs a filled session and adds the
 * plug-in items before the rights are applied, so that they are filtered too. Logging out and
 * closing both go through CloseModuleWindows, and m_confirmedExit tells closeEvent whether to ask
 * first.
 */
#include "client/shell/TMAINFORM.h"

#include "client/core/ClientSettings.h"
#include "client/core/DataSetRequests.h"
#include "client/core/DisplayFormats.h"
#include "client/core/LogonRequest.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientProgram.h"
#include "client/shell/MainMenuDefinition.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/ApplicationIcon.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/WaitingProgress.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"
#include "foundation/SettingsFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>

#include <algorithm>

namespace quendix {

namespace {

// Set at the end of the constructor and cleared by the destructor of the same window; it does not
// own the window.
TMAINFORM *g_mainForm = nullptr;

// Dynamic property holding the number of a menu item. An action without it reads as 0, which
// itemTriggered takes as the exit entry, so addItem sets it on every item it makes.
const char kTag[] = "Tag";
// The submenu filled with the skins at show time.
const QString kSkinMenu = QStringLiteral("皮肤");

int section()
{
    return Session().PUB_Dlfs;
}

int tagOf(const QAction *a)
{
    return a->property(kTag).toInt();
}

// Depth is the level of Menu's own items. The menu bar is level 1, so callers start with 2; items
// down to level 4 are collected and submenus found on level 4 are not entered.
void collectLeaves(const QMenu *Menu, int Depth, std::vector<QAction *> &Out)
{
    for (QAction *a : Menu->actions()) {
        if (a->isSeparator())
            continue;
        if (QMenu *sub = a->menu()) {
            if (Depth < 4)
                collectLeaves(sub, Depth + 1, Out);
        } else {
            Out.push_back(a);
        }
    }
}

// A submenu is shown when at least one of its items is: bottom-up, so that
// a hidden sub-submenu hides its parent too.
bool updateSubmenuVisibility(QMenu *Menu, int Depth)
{
    bool any = false;
    for (QAction *a : Menu->actions()) {
        if (a->isSeparator())
            continue;
        if (QMenu *sub = a->menu()) {
            // An empty submenu keeps the visibility it has. The skin menu may still be empty at
            // this point, because fillSkins runs after the rights have been applied, and would
            // otherwise disappear.
            if (Depth < 4 && !sub->actions().isEmpty())
                a->setVisible(updateSubmenuVisibility(sub, Depth + 1));
        }
        any = any || a->isVisible();
    }
    return any;
}

// A submenu carries a number as well, but it is never the result: only its items are compared, and
// a submenu is merely searched.
QAction *findByTag(const QMenu *Menu, int Tag, int Depth)
{
    for (QAction *a : Menu->actions()) {
        if (a->isSeparator())
            continue;
        if (QMenu *sub = a->menu()) {
            if (Depth < 4) {
                if (QAction *found = findByTag(sub, Tag, Depth + 1))
                    return found;
            }
        } else if (tagOf(a) == Tag) {
            return a;
        }
    }
    return nullptr;
}

// A number without a registered form ends in a message, not in an exception, and the result of
// Execute is not passed on.
void runModule(int Id, const QStringList &Params)
{
    const TCustomQovFormClass *c = FindQovForm(Id);
    if (!c) {
        ShowMessage(ModuleNotAvailableText(Id));
        return;
    }
    c->Execute(Params);
}

} // namespace

TMAINFORM::TMAINFORM(QWidget *parent)
    : TMAINFORM(MainMenuDefinition(), parent)
{
}

TMAINFORM::TMAINFORM(const std::vector<MenuNode> &Menu, QWidget *parent)
    : QMainWindow(parent)
    , m_mdi(new QMdiArea(this))
    , m_progress(std::make_unique<WaitingProgress>())
{
    setObjectName(QStringLiteral("MAINFORM"));
    setProperty(kTag, -1);
    // The main window lives as long as the program: its windows and dialogs
    // take the system's icon from here.
    InstallApplicationIcon();
    const TCustomQovFormClass *own = FindQovForm(-1);
    setWindowTitle(own ? own->GetDescription() : QStringLiteral("Quendix"));
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    m_mdi->setBackground(QBrush(QColor(0x3a, 0x5f, 0x8a)));
    setCentralWidget(m_mdi);

    // The holder has to live as long as the window: QMenu::addMenu makes it the parent of the
    // top-level submenus, so deleting it would take the menu bar's entries along.
    auto *top = new QMenu(this); // a holder; its items become the menu bar's
    buildMenu(top, Menu, 1);
    for (QAction *a : top->actions())
        menuBar()->addAction(a);

    // Text and minimum width of each panel. The empty ones are filled later by position, 0 by
    // ShowNetState and 2, 4, 6, 8 and 9 by fillStatusBar, so reordering this table means changing
    // those indexes too.
    static const std::pair<const char *, int> panels[] = {
        {"", 60}, {"公司", 40}, {"", 130}, {"操作员", 50}, {"", 70},
        {"版本", 40}, {"", 40}, {"服务器", 50}, {"", 100}, {"", 50},
    };
    for (int i = 0; i < 10; ++i) {
        auto *label = new QLabel(QString::fromUtf8(panels[i].first), this);
        label->setObjectName(QStringLiteral("Panel%1").arg(i));
        label->setMinimumWidth(panels[i].second);
        label->setFrameShape(QFrame::StyledPanel);
        // The last panel takes what is left and shows all of its text as a tip.
        if (i == 9)
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(label, i == 9 ? 1 : 0);
        m_panels.push_back(label);
    }

    TCustomQovForm::SetShowHook([this](TCustomQovForm *Form) { showInMdi(Form); });

    TransportHooks hooks;
    QPointer<TMAINFORM> self(this);
    // The queued call changes the panel from the event loop of the window's thread and not inside
    // the transport's callback. self is tested when the state arrives and again when the queued
    // call runs, since the window may be gone by then.
    hooks.netState = [self](NetState State) {
        if (TMAINFORM *w = self.data())
            QMetaObject::invokeMethod(w, [self, State] {
                if (self)
                    self->ShowNetState(State);
            }, Qt::QueuedConnection);
    };
    hooks.serverMessage = m_progress->TextCallback();
    hooks.download = m_progress->DownloadCallback();
    hooks.progressDone = m_progress->CloseCallback();
    hooks.reconnect = [this] { return Reconnect(); };
    ProcessTransport().setHooks(std::move(hooks));
    g_mainForm = this;
}

TMAINFORM::~TMAINFORM()
{
    // The hooks use this window and callbacks obtained from m_progress, so they are taken out
    // before the members are destroyed.
    ProcessTransport().setHooks({});
    TCustomQovForm::SetShowHook({});
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

TMAINFORM *TMAINFORM::Instance()
{
    return g_mainForm;
}

void TMAINFORM::buildMenu(QMenu *Parent, const std::vector<MenuNode> &Nodes, int Depth)
{
    for (const MenuNode &n : Nodes) {
        if (n.isSeparator()) {
            Parent->addSeparator();
        } else if (!n.children.empty() || n.caption == kSkinMenu) {
            // The skin entry becomes a submenu even without children, because fillSkins needs a
            // menu to fill; other nodes without children become plain items.
            QMenu *sub = Parent->addMenu(n.caption);
            sub->menuAction()->setProperty(kTag, n.tag);
            if (n.designedHidden)
                sub->menuAction()->setVisible(false);
            buildMenu(sub, n.children, Depth + 1);
            if (n.caption == kSkinMenu) {
                sub->setObjectName(QStringLiteral("SkinMenu"));
                m_skinMenu = sub;
            }
            // Remembers where plug-ins of each number range go. When the menu definition has no
            // such node the pointer stays null and addPlugins leaves out the rows of that range.
            if (n.pluginFrom == 3000)
                m_pluginMenu3000 = sub;
            if (n.pluginFrom == 4000)
                m_pluginMenu4000 = sub;
        } else {
            addItem(Parent, n.caption, n.tag);
        }
    }
}

QAction *TMAINFORM::addItem(QMenu *Menu, const QString &Caption, int Tag)
{
    QAction *a = Menu->addAction(Caption);
    a->setProperty(kTag, Tag);
    connect(a, &QAction::triggered, this, [this, a] { itemTriggered(a); });
    return a;
}

void TMAINFORM::itemTriggered(QAction *Item)
{
    const int tag = tagOf(Item);
    // Number 0 is the exit entry; close leads to closeEvent, which asks the user first.
    if (tag == 0) {
        close();
        return;
    }
    RunMenuNumber(tag, Item->text());
}

void TMAINFORM::RunMenuNumber(int Tag, const QString &Caption)
{
    // Failures end here as a message, including the refusal that Logout throws when a window stays
    // open. The caller gets no sign that nothing was run.
    try {
        // The ranges share one module each and pass the number on as a parameter: 2015 runs module
        // 2000 with QueryId=2015 and Show=1, while 1007 runs module 86 with Id=1007 and the item's
        // caption. Outside the ranges 4 and 5 are built in, and other numbers are module numbers
        // themselves.
        if (Tag >= 2000 && Tag <= 2999)
            runModule(2000, {QStringLiteral("QueryId=") + QString::number(Tag), QStringLiteral("Show=1")});
        else if (Tag >= 1000 && Tag <= 1999)
            runModule(86, {QStringLiteral("Id=") + QString::number(Tag), QStringLiteral("Caption=") + Caption});
        else if (Tag >= 3000 && Tag <= 4999)
            runPlugin(Tag);
        else if (Tag == 4)
            Logout();
        else if (Tag == 5)
            StartCalculator();
        else
            runModule(Tag, {});
    } catch (const Exception &e) {
        ShowApplicationException(e);
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

QAction *TMAINFORM::FindMenuItemByTag(int Tag) const
{
    for (QAction *a : menuBar()->actions()) {
        if (QMenu *sub = a->menu()) {
            if (QAction *found = findByTag(sub, Tag, 2))
                return found;
        }
    }
    return nullptr;
}

std::vector<QAction *> TMAINFORM::LeafItems() const
{
    std::vector<QAction *> out;
    for (QAction *a : menuBar()->actions()) {
        if (QMenu *sub = a->menu())
            collectLeaves(sub, 2, out);
    }
    return out;
}

void TMAINFORM::showInMdi(TCustomQovForm *Form)
{
    QMdiSubWindow *sub = m_mdi->addSubWindow(Form);
    // A frame that closes is deleted together with the form inside it, so pointers to either must
    // not be kept across a close.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(Form->windowTitle());
    // A form that closes itself takes its frame with it.
    connect(Form, &QObject::destroyed, sub, [sub] { sub->close(); });
    if (Form->Tag() == 286)
        sub->move(0, 0);
    sub->show();
}

void TMAINFORM::ShowAfterLogin(QWidget *Splash)
{
    // The database's formula functions, once per login; a script that fails
    // (LoadScript shows why) or cannot be read leaves the program usable.
    try {
        LoadScript();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    const int autoStart = ClientSettings(section()).AutoStartModule();
    fillStatusBar();
    try {
        addPlugins();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    applyRights();

    // The loop does not stop at a match, so if a number occurs on several items the last one is
    // taken, whereas FindMenuItemByTag returns the first.
    QAction *autoItem = nullptr;
    for (QAction *a : LeafItems()) {
        if (tagOf(a) == autoStart)
            autoItem = a;
    }
    // The retail client has no navigator.
    if (FindQovForm(286) && ClientSettings(section()).ShowNavigator())
        RunMenuNumber(286, QString());
    // Triggering the item takes the same path as a click. 0 is excluded because that number would
    // close the program at once, and holding Shift during the start skips the automatic module.
    if (autoItem && autoStart != 0 && !(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier))
        autoItem->trigger();
    fillSkins();
    if (Splash)
        Splash->close();
}

void TMAINFORM::fillStatusBar()
{
    const SessionValues s = Session();
    m_panels[2]->setText(s.PUB_CorpName);
    m_panels[4]->setText(s.PUB_UserName);
    // The version is an integer in thousandths: 4120 shows as 4.120.
    m_panels[6]->setText(QString::number(GetVersion() / 1000.0, 'f', 3));
    m_panels[8]->setText(GetServerAddress());
    const QString last =
        s.PUB_LastLoginTime == 0.0 ? QString() : ShowDateTime(DateTimeValue::toQDateTime(s.PUB_LastLoginTime));
    // A first login has no time to show: the sentence starts with the counts.
    const QString text = (last.isEmpty() ? QString() : QStringLiteral("上次登录时间：") + last + u'，')
        + QStringLiteral("您今天是第") + QString::number(s.PUB_DayLoginCount + 1)
        + QStringLiteral("次登录，您一共登录了") + QString::number(s.PUB_LoginCount + 1) + QStringLiteral("次");
    // The session holds the counts from before this login, hence the added one: with 2 logins
    // earlier today and 40 in all, the sentence speaks of the 3rd login today and 41 altogether.
    m_panels[9]->setText(text);
    statusBar()->setToolTip(text);
}

void TMAINFORM::addPlugins()
{
    // The plug-in table belongs to the plug-in manager; a database without
    // it has no plug-ins.
    const QStringList tables = GET_TABLENAMES();
    if (!tables.contains(QStringLiteral("WG_MANAGER"), Qt::CaseInsensitive))
        return;
    ClientDataSet rows;
    // USERID is a text in which user numbers stand in double quotes. Searching with the quotes
    // keeps user 1 from matching an entry for user 12. A row with an empty or null USERID is
    // offered to every user.
    OPEN_DATASET(rows, QStringLiteral("SELECT ID,DESCRIPTION FROM WG_MANAGER WHERE TYPE=0 AND (USERID LIKE '%\"")
                           + QString::number(Session().PUB_UserId)
                           + QStringLiteral("\"%' OR COALESCE(USERID,'')='') ORDER BY ID"));
    bool separated3000 = false;
    bool separated4000 = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int id = rows.FieldByName(u"ID").AsInteger();
        const QString caption = rows.FieldByName(u"DESCRIPTION").AsString();
        QMenu *menu = nullptr;
        bool *separated = nullptr;
        if (id >= 3000 && id < 4000) {
            menu = m_pluginMenu3000;
            separated = &separated3000;
        } else if (id >= 4000 && id < 5000) {
            menu = m_pluginMenu4000;
            separated = &separated4000;
        }
        // Skips numbers outside 3000 to 4999 and rows whose submenu the menu definition does not
        // provide.
        if (!menu)
            continue;
        // The separator is added with the first plug-in of a range, so a submenu that gets none
        // ends without a stray line.
        if (!*separated) {
            menu->addSeparator();
            *separated = true;
        }
        addItem(menu, caption, id);
    }
}

void TMAINFORM::runPlugin(int Id)
{
    // Tested before the blob is requested: without a report preview the server is not asked for a
    // definition nobody can show.
    const auto &show = CurrentShellHooks().showReport;
    if (!show) {
        ShowMessage(ModuleNotAvailableText(Id));
        return;
    }
    QByteArray definition;
    READ_BLOB(QStringLiteral("SELECT SCRIPT FROM WG_MANAGER WHERE ID=") + QString::number(Id), definition);
    show(definition, QString(), this);
}

void TMAINFORM::applyRights()
{
    // The items have to be decided before the submenus, because updateSubmenuVisibility derives a
    // submenu's state from the items in it.
    for (QAction *a : LeafItems())
        a->setVisible(MenuItemAllowed(tagOf(a), a->isVisible()));
    for (QAction *a : menuBar()->actions()) {
        if (QMenu *sub = a->menu()) {
            if (!sub->actions().isEmpty())
                a->setVisible(updateSubmenuVisibility(sub, 2));
        }
    }
}

void TMAINFORM::fillSkins()
{
    if (!m_skinMenu)
        return;
    // Clearing deletes the actions the menu owns, and the old group goes with them, so a repeated
    // call builds the list afresh instead of adding to it.
    m_skinMenu->clear();
    delete m_skinGroup;
    m_skinGroup = new QActionGroup(this);
    auto addSkin = [this](const QString &Caption, int Index) {
        QAction *a = m_skinMenu->addAction(Caption);
        a->setCheckable(true);
        a->setProperty(kTag, Index);
        m_skinGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, Index] { setSkin(Index); });
        return a;
    };
    addSkin(QStringLiteral("无"), -1);
    const QStringList styles = TFmDBHead1::SkinNames();
    for (int i = 0; i < styles.size(); ++i)
        addSkin(styles.at(i), i);
    const int d = TFmDBHead1::StoredSkinIndex();
    const QList<QAction *> items = m_skinMenu->actions();
    // The entry for no skin is at position 0, so skin d is at d + 1: a stored 2 checks the fourth
    // item. A stored -1 or an index beyond the list checks nothing and applies nothing. setChecked
    // does not emit triggered, so setSkin does not run and the skin is applied here without being
    // saved again.
    if (d >= 0 && d + 1 < items.size()) {
        items.at(d + 1)->setChecked(true);
        TFmDBHead1::ApplySkin(d);
    }
}

void TMAINFORM::setSkin(int Index)
{
    // -1, "无", is the platform's own style.
    TFmDBHead1::ApplySkin(Index);
    // The skin is already on when it is saved; a failing save is shown and the skin stays for the
    // current run.
    try {
        ClientSettings(section()).SetSkin(Index);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TMAINFORM::ShowNetState(NetState State)
{
    switch (State) {
    case NetState::Received: m_panels[0]->setText(QStringLiteral("接收数据")); break;
    case NetState::Sending: m_panels[0]->setText(QStringLiteral("发送数据")); break;
    case NetState::Disconnected: m_panels[0]->setText(QStringLiteral("网络断开")); break;
    case NetState::Connected: m_panels[0]->setText(QStringLiteral("网络正常")); break;
    }
    // repaint draws at once and does not wait for the event loop, so the state is visible even
    // when the thread goes straight on with a request.
    m_panels[0]->repaint();
}

bool TMAINFORM::Reconnect()
{
    QPointer<TfrmWaiting> waiting = ShowWaiting(ReconnectCaption(), ReconnectingText(), 0, 0, false);
    try {
        ProcessTransport().DisconnectServer();
        ProcessTransport().reconnect();
        // The server may run another version than at login, so the equality that
        // TPasswordDlg::Login demands is tested again. A mismatch takes the same way out as a
        // failed connection.
        if (GetConnectionData().serverVersion != GetVersion())
            throw Exception(QStringLiteral("客户端和程序服务器版本不一致"));
        const SessionValues s = Session();
        // The same two status entries that the login sends, repeated for the new connection from
        // the values still in the session.
        SET_CLIENT_STATUS(100, QStringLiteral("名称"), s.PUB_UserName + u'[' + QString::number(s.PUB_UserId) + u']');
        SET_CLIENT_STATUS(60, QStringLiteral("登录公司"), s.PUB_CorpName);
        CloseWaiting(waiting);
        return true;
    } catch (const Exception &e) {
        CloseWaiting(waiting);
        // The cause first, then what it means for the request.
        ShowApplicationException(e);
    }
    ShowMessage(ReconnectFailedText());
    return false;
}

bool TMAINFORM::CloseModuleWindows(bool KeepNavigator)
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        const QWidget *w = sub->widget();
        // Only a frame that really holds module 286 is spared; a frame without a widget is closed
        // like the others.
        if (KeepNavigator && w && w->property(kTag).toInt() == 286)
            continue;
        // Closing may delete the frame, so the guard is tested before isVisible is called. A frame
        // that is still visible after close counts as a refusal too. Windows closed before the
        // refusal stay closed.
        const QPointer<QMdiSubWindow> guard(sub);
        // A refusal ends it: the window keeps its unsaved work and the user decides.
        if (!sub->close() || (guard && sub->isVisible()))
            return false;
    }
    return true;
}

void TMAINFORM::Logout()
{
    if (!CloseModuleWindows(true))
        throw Exception(QStringLiteral("对不起，还有窗体没有关闭，请关闭后再试"));
    // Comes only after the module windows are closed, so that a window which refuses still has its
    // connection for saving.
    DisconnectServer();
    // The program block starts the program again once this window is gone.
    const auto &restart = CurrentShellHooks().restartProgram;
    if (!restart)
        RequestProgramRestart();
    else if (!restart())
        throw Exception(QStringLiteral("不能重新启动程序“%1”").arg(QCoreApplication::applicationFilePath()));
    // Keeps closeEvent from asking about the exit. closeEvent then closes the navigator as well,
    // which was spared above.
    m_confirmedExit = true;
    close();
}

void TMAINFORM::StartCalculator()
{
    QString program = ClientSettings(section()).Calculator();
    if (program.isEmpty()) {
        // Tried only when the settings name no calculator; the first program found on the search
        // path is taken.
        for (const char *name : {"gnome-calculator", "kcalc", "xcalc"}) {
            program = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!program.isEmpty())
                break;
        }
    }
    if (program.isEmpty() || !QProcess::startDetached(program, {}))
        ShowMessage(QStringLiteral("没有找到计算器程序，请在设置文件中用“计算器”指定一个"));
}

void TMAINFORM::CloseWithoutQuestion()
{
    m_confirmedExit = true;
    // A module window that refuses to close does not keep the program running.
    if (!close())
        QCoreApplication::quit();
}

void TMAINFORM::closeEvent(QCloseEvent *Event)
{
    if (!m_confirmedExit) {
        if (!AskOkCancel(QStringLiteral("是否退出本系统？"), QuestionIcon::Information)) {
            Event->ignore();
            return;
        }
    }
    if (!CloseModuleWindows(false)) {
        // A refusal uses up the confirmation, so the next attempt to close asks again.
        m_confirmedExit = false;
        Event->ignore();
        return;
    }
    Event->accept();
}

} // namespace quendix
