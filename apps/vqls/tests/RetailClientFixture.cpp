/*
 * Gives each test a session of client mode 1 on top of the login server's set-up, and takes both
 * down again. Registration happens for the process, the session per test; the main window exists
 * only once openMainWindow or the test itself has filled m_main, and TearDown closes it before the
 * base class ends its part.
 */
#include "apps/vqls/tests/RetailClientFixture.h"

#include "apps/vqls/RetailClientModules.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/MainMenuDefinition.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TPasswordDlg.h"
#include "server/tests/TestServer.h"

#include <QApplication>
#include <QLineEdit>

namespace quendix::test {

void RetailClientTest::SetUpTestSuite()
{
    // The initialiser of a static local runs once per process, so a second suite on this fixture
    // does not register the modules again.
    static const bool registered = [] {
        registerRetailClientModules();
        return true;
    }();
    (void)registered;
}

void RetailClientTest::SetUp()
{
    LoginServerTest::SetUp();
    UpdateSession([](SessionValues &s) { s.ClientMode = 1; });
}

void RetailClientTest::TearDown()
{
    if (m_main) {
        // Closing asks whether to leave the program, so the answer has to be there first.
        m_prompts->answer(PromptAnswer::Ok);
        m_main->close();
        m_main.reset();
    }
    QApplication::processEvents();
    UpdateSession([](SessionValues &s) { s.ClientMode = 0; });
    LoginServerTest::TearDown();
}

bool RetailClientTest::logIn(int User, const QString &Password)
{
    TPasswordDlg dlg;
    dlg.findChild<QLineEdit *>(QStringLiteral("ED_USERID"))->setText(QString::number(User));
    dlg.findChild<QLineEdit *>(QStringLiteral("ED_PASSWORD"))->setText(Password);
    dlg.OkClicked();
    return dlg.result() == QDialog::Accepted;
}

TMAINFORM &RetailClientTest::openMainWindow()
{
    m_main = std::make_unique<TMAINFORM>(RetailMenuDefinition(), nullptr);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(logIn(LoginUsers::Admin, LoginUsers::AdminPassword)) << qPrintable(asked());
    m_main->show();
    m_main->ShowAfterLogin();
    return *m_main;
}

void RetailClientTest::sql(const QString &Sql)
{
    // Set-ups write master data and rights, which no session may.
    SharedTestServer().ExecuteAsOwner(Sql);
}

QString RetailClientTest::value(const QString &Sql)
{
    // The query has to name its result column V.
    return GET_SQLFIELD(Sql, QStringLiteral("V")).toString();
}

QString RetailClientTest::asked() const
{
    return m_prompts->askedTexts().join(u'\n');
}

} // namespace quendix::test
