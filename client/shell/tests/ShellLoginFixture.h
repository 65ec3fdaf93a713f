#pragma once

// The login and main-window tests' fixture: fake modules, scoped hooks and
// the steps that log in.

#include "client/core/ClientTransport.h"
#include "client/core/LogonRequest.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/ShellWindowModules.h"
#include "client/shell/TAboutBox1.h"
#include "client/shell/tests/LoginServerFixture.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/shell/TFRM_WIZARD.h"
#include "client/shell/TFrmHelp.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"
#include "foundation/SqlLiterals.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quendix::test::shell_login {

using namespace quendix;

using Kind = ScriptedPromptService::Kind;

inline QLabel *statusPanel(const TMAINFORM &Main, int Index)
{
    return Main.statusBar()->findChild<QLabel *>(QStringLiteral("Panel%1").arg(Index));
}

inline QMdiArea *mdiArea(const TMAINFORM &Main)
{
    return Main.findChild<QMdiArea *>(QStringLiteral("MdiArea"));
}

// Module 73 as the login calls it: records the parameters, answers as told
// and, when it confirms, sets the password on the server as the real window does.
class FakeChangePassword final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 73; }
    bool Execute(const QStringList &Params) const override
    {
        params = Params;
        if (confirm)
            CHANGE_PASSWORD(Session().PUB_UserId, QString(), QStringLiteral("new-pass"));
        return confirm;
    }
    static inline bool confirm = false;
    static inline QStringList params;
};

// Module 284 as the login calls it in update mode: records the parameters
// and reports the upgrade as told.
class FakeMaintenance final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 284; }
    bool Execute(const QStringList &Params) const override
    {
        ++runs;
        params = Params;
        return upgraded;
    }
    static inline bool upgraded = false;
    static inline int runs = 0;
    static inline QStringList params;
};

class TestWindow final : public TCustomQovForm
{
    Q_OBJECT

public:
    using TCustomQovForm::TCustomQovForm;
    // A window with unsaved work refuses to close.
    static inline bool keepOpen = false;

protected:
    void closeEvent(QCloseEvent *Event) override
    {
        if (keepOpen) {
            Event->ignore();
            return;
        }
        TCustomQovForm::closeEvent(Event);
    }
};

// The versions the test server reports at logon, for one scope. Sessions
// read them only while logging on, and none is logging on while they change.
class ReportedVersions
{
public:
    ReportedVersions()
        : m_context(SharedTestServer().server().context())
        , m_server(m_context.serverVersion)
        , m_catalogue(m_context.catalogueVersion)
        , m_database(m_context.databaseVersion)
    {
    }
    ~ReportedVersions()
    {
        m_context.serverVersion = m_server;
        m_context.catalogueVersion = m_catalogue;
        m_context.databaseVersion = m_database;
    }
    ReportedVersions(const ReportedVersions &) = delete;
    ReportedVersions &operator=(const ReportedVersions &) = delete;

    int catalogue() const { return m_catalogue; }
    void setServer(int Version) { m_context.serverVersion = static_cast<int16_t>(Version); }
    void setDatabase(int Version) { m_context.databaseVersion = static_cast<uint16_t>(Version); }

private:
    ServerContext &m_context;
    const int16_t m_server;
    const uint16_t m_catalogue;
    const uint16_t m_database;
};

// Shell hooks changed for one scope.
class ScopedHooks
{
public:
    ScopedHooks()
        : m_saved(CurrentShellHooks())
    {
    }
    ~ScopedHooks() { SetShellHooks(m_saved); }
    ScopedHooks(const ScopedHooks &) = delete;
    ScopedHooks &operator=(const ScopedHooks &) = delete;
    ShellHooks &operator*() { return CurrentShellHooks(); }

private:
    const ShellHooks m_saved;
};

// A registered module the menu opens (purchase receipts, 96).
class TestReceipts final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("进货开单"); }
    int GetModuleId() const override { return 96; }
    bool Execute(const QStringList &Params) const override
    {
        TCustomQovFormClass::Execute(Params);
        auto *w = new TestWindow(*this);
        w->setWindowTitle(GetDescription());
        w->ShowForm();
        return false;
    }
};

// Runs Step on the next modal window once it is up.
inline void whenModal(std::function<void(QWidget *)> Step)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, Step] {
        if (QWidget *w = QApplication::activeModalWidget(); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            Step(w);
        }
    });
    timer->start();
}

inline void registerTestModules()
{
    static const FakeChangePassword changePassword;
    static const FakeMaintenance maintenance;
    static const TestReceipts receipts;
    registerShellWindowModules();
    RegisterFormClass(&changePassword);
    RegisterFormClass(&maintenance);
    RegisterFormClass(&receipts);
}

class ShellLogin : public LoginServerTest
{
protected:
    void SetUp() override
    {
        LoginServerTest::SetUp();
        registerTestModules();
        if (!FmDBHead1())
            m_dataModule = std::make_unique<TFmDBHead1>();
    }
    void TearDown() override
    {
        m_dataModule.reset();
        LoginServerTest::TearDown();
    }

    // One click on OK with the user number and password typed.
    static void tryLogin(TPasswordDlg &Dlg, const QString &User, const QString &Password)
    {
        Dlg.findChild<QLineEdit *>(QStringLiteral("ED_USERID"))->setText(User);
        Dlg.findChild<QLineEdit *>(QStringLiteral("ED_PASSWORD"))->setText(Password);
        Dlg.OkClicked();
    }

    // A main window after a successful login of User.
    std::unique_ptr<TMAINFORM> loggedInMainWindow(int User, const QString &Password)
    {
        auto main = std::make_unique<TMAINFORM>();
        TPasswordDlg dlg;
        tryLogin(dlg, QString::number(User), Password);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << qPrintable(m_prompts->askedTexts().join(u'|'));
        main->resize(1024, 700);
        main->show();
        main->ShowAfterLogin();
        return main;
    }

    // After a login that did not succeed: the dialog is still open, no try
    // was used and the connection is closed again.
    static void expectStillAtTheLogin(const TPasswordDlg &Dlg)
    {
        EXPECT_NE(Dlg.result(), QDialog::Accepted);
        EXPECT_EQ(Dlg.TriesLeft(), 3);
        EXPECT_FALSE(ProcessTransport().connected());
    }

    std::unique_ptr<TFmDBHead1> m_dataModule;
};

inline Variant field(const Variant &Row, int Index)
{
    return Row.isArray() ? Row.array().element(Index) : Variant();
}

// The top-level menu with that caption.
inline QMenu *topMenu(const TMAINFORM &Main, const QString &Caption)
{
    for (QAction *a : Main.menuBar()->actions()) {
        if (a->text() == Caption)
            return a->menu();
    }
    return nullptr;
}

} // namespace quendix::test::shell_login
