#pragma once

#include "client/shell/tests/LoginServerFixture.h"

#include <QString>

#include <memory>

class QWidget;

namespace quendix {
class TMAINFORM;
}

namespace quendix::test {

// The retail client's modules registered once; per test a session of client
// mode 1 logged on through the login dialog and, with openMainWindow, the
// main window with the retail menu as the program shows it after the login.
class RetailClientTest : public LoginServerTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Logs User on through the login dialog; false (with the messages
    // asked) when the dialog did not accept.
    bool logIn(int User, const QString &Password);
    // Logs the administrator on and shows the main window.
    TMAINFORM &openMainWindow();
    static void sql(const QString &Sql);
    static QString value(const QString &Sql);
    QString asked() const;

    std::unique_ptr<TMAINFORM> m_main;
};

} // namespace quendix::test
