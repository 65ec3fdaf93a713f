#pragma once

#include "client/core/ClientTransport.h"
#include "client/core/SessionValues.h"
#include "client/widgets/tests/PromptsFixture.h"
#include "client/widgets/tests/WindowSteps.h"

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
class ShellToolsTest : public PromptsFixture
{
protected:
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
};

} // namespace quendix::test
