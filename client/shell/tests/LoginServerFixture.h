#pragma once

#include "client/core/ClientTransport.h"
#include "client/core/SessionValues.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/SettingsFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quendix::test {

// The users the server of the test program holds.
struct LoginUsers {
    static constexpr int Admin = 1;       // password AdminPassword
    static constexpr int NoPassword = 2;  // no password, no rights
    static constexpr int Limited = 3;     // rights on 96 and 2003 only
    static constexpr int Left = 4;        // has left the company
    static constexpr int Borrower = 5;    // RIGHTNO names Limited; own right on 97
    static constexpr int Orphan = 6;      // RIGHTNO names nobody (99); own right on 97
    static constexpr int Counted = 7;     // logged on only by the login count test
    static inline const QString AdminPassword = QStringLiteral("admin1");
    static inline const QString LimitedPassword = QStringLiteral("pass3");  // PasswordOf(Limited)
    static inline const QString LeftPassword = QStringLiteral("pass4");
    static QString PasswordOf(int User) { return QStringLiteral("pass%1").arg(User); }
};

// The port of the one server of this test program, started with a private
// database on first use and stopped when the program ends.
int LoginServerPort();

// On an administrator's connection: a user without password or rights, and
// the right to open one module.
void AddLoginUser(int Id, const QString &Name, const QString &Fired, int RightNo = 0);
void GrantModule(int User, int Module);

// Runs Steps on a connection of the administrator, closed afterwards.
void AsAdmin(const std::function<void()> &Steps);

// Per test: a settings file pointing the login at the test server, a
// scripted prompt service, no connection and no session.
class LoginServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
