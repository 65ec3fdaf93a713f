#pragma once

#include "client/core/ClientTransport.h"
#include "client/core/ModuleRights.h"
#include "client/core/PromptService.h"
#include "client/core/ScriptedPromptService.h"
#include "client/core/SessionValues.h"
#include "foundation/SettingsFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quendix::test {

// The users the server of the test program holds.
struct LoginUsers {
    static constexpr int Admin = 1;       // password AdminPassword
    static constexpr int NoPassword = 2;  // no password, no rights
    static constexpr int Limited = 3;     // rights on 96 and 2003 only
    static constexpr int Left = 4;        // has left the company
    static inline const QString AdminPassword = QStringLiteral("admin1");
    static inline const QString LimitedPassword = QStringLiteral("pass3");
    static inline const QString LeftPassword = QStringLiteral("pass4");
};

// The port of the one server of this test program, started with a private
// database on first use and stopped when the program ends.
int LoginServerPort();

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
