#pragma once

#include "client/core/ClientTransport.h"
#include "client/core/SessionValues.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/SettingsFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quendix::test {

// The one server of this test program, started by the first test that asks.
int SharedServerPort();

// A settings file and a scripted prompt service of its own for each test.
class ShellToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
        auto prompts = std::make_unique<ScriptedPromptService>();
        m_prompts = prompts.get();
        SetPromptService(std::move(prompts));
    }

    void TearDown() override
    {
        SetPromptService(nullptr);
        SetSettingsFilePath(QString());
    }

    // Logs the process-wide transport on as User.
    static void logOn(int User, const QString &Password, bool HasPassword)
    {
        DisconnectServer();
        ConnectServer(QStringLiteral("127.0.0.1"), SharedServerPort(), 10, 1, User, Password);
        UpdateSession([&](SessionValues &s) {
            s.PUB_UserId = User;
            s.PUB_HasPassword = HasPassword;
        });
    }

    // Runs Step on the first top-level widget named Name once it is up.
    static void whenShown(const QString &Name, std::function<void(QWidget *)> Step)
    {
        RunWhenShown(Name, std::move(Step));
    }

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
