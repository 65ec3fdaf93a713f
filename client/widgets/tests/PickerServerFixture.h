#pragma once

#include "client/widgets/ScriptedPromptService.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>

class QWidget;

namespace quendix::test {

// The one test server of the program (its own private cluster), with the
// process transport logged on to it as user 1 and a few goods, categories,
// companies and partners the pickers can show.
void Sql(const QString &Statement);

// Runs Step on the first visible top-level window named Name as soon as it
// shows (a modal dialog runs its own loop meanwhile); Step must close it.
void WhenShown(const QString &Name, std::function<void(QWidget *)> Step);

class PickerServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
