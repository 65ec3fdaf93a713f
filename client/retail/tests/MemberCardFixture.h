#pragma once

#include "client/widgets/ScriptedPromptService.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <utility>

class QWidget;

namespace quendix::test {

// Each test gets a settings file and a scripted prompt service of its own
// and starts without cards, card types or retail bills on the test
// program's server, logged on as user 1 at the head office.
class MemberCardTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void sql(const QString &Sql);
    // The first column of the first row, as text ("" when there is none).
    static QString value(const QString &Sql);
    // The same read as the database's owner: what no session reads.
    static QString ownerValue(const QString &Sql);
    static void whenShown(const QString &Name, std::function<void(QWidget *)> Step);
    // Logs on as user 2 holding only Rights (module, item).
    static void rightsOnly(std::initializer_list<std::pair<int, int>> Rights);

    // A stored-value type 1 "金卡" (tiers 1000/95, 3000/90, off, 5000/85,
    // discount valid now, points: spend / 10, money: points / 100) and a
    // discount type 2 "银卡" without schemes.
    static void addTypes();
    // A card of Type with check code 123456, no balance, expiring in a year.
    static void addCard(const QString &Number, int Type);

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
