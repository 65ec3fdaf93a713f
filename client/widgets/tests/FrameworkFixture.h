#pragma once

#include "client/widgets/ModuleRights.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace quendix {

// A settings file of its own, a scripted prompt service and every right
// granted, for each test.
class FrameworkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
        auto prompts = std::make_unique<ScriptedPromptService>();
        m_prompts = prompts.get();
        SetPromptService(std::move(prompts));
        SetRightsCheck({});
    }

    void TearDown() override
    {
        SetRightsCheck({});
        SetPromptService(nullptr);
        SetSettingsFilePath(QString());
    }

    // Runs Step on the modal dialog once it is up (a modal exec() blocks the test).
    static void WhenModal(std::function<void(QWidget *)> Step)
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, Step] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                Step(w);
            }
        });
        timer->start();
    }

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix
