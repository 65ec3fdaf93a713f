#pragma once

#include "client/widgets/ScriptedPromptService.h"
#include "foundation/Variant.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QTableView;
class QWidget;

namespace quendix::test {

// Each test gets a settings file and a scripted prompt service of its own
// and starts from empty master-data tables on the test program's server
// (one private cluster, started by the first test), logged on as user 1.
class MasterDataTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void sql(const QString &Sql);
    // The first column of the first row, as text ("" when there is none).
    static QString value(const QString &Sql);
    // Runs Step on the first visible top-level widget named Name once it is up.
    static void whenShown(const QString &Name, std::function<void(QWidget *)> Step);
    // The column of a grid titled Title, -1 when there is none.
    static int columnTitled(const QTableView *Grid, const QString &Title);
    // Opens the cell of Row under Title with F2 and types Text over what it
    // holds (a drop-down takes Text as its current text); the cell stays
    // open, as when a user goes on to a toolbar button. False when the cell
    // did not open.
    static bool typeIntoCell(QTableView *Grid, int Row, const QString &Title, const QString &Text);
    // Runs Print, which has no format to print with yet, and answers the
    // formats the format chooser it opens offers (it is then closed).
    static QStringList printFormatsOffered(const std::function<void()> &Print);
    // Clicks the cell of Row under Title.
    static void clickCell(QTableView *Grid, int Row, const QString &Title);

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
