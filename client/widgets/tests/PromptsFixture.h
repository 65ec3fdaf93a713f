#pragma once

#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptedPromptService.h"
#include "foundation/SettingsFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quendix::test {

// A settings file and a scripted prompt service of its own for each test.
class PromptsFixture : public ::testing::Test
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

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
