#pragma once

#include "client/documents/DocumentWindow.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/widgets/ScriptedPromptService.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

namespace quendix::test {

// The test document type: a purchasing type over tables of its own, with a
// posting rule that does only what every type's rule does (lock, state
// checks, STATE and SHHEREN). Its lines refuse a quantity of 100000 or more,
// so a test can make the lines of a save fail.
constexpr int kTestType = 901;
const DocumentWindowClass &TestDocumentClass();
DocumentPolicy TestDocumentPolicy();

// Each test gets a settings file, a scripted prompt service and empty
// test documents, logged on as user 1 of company 0; the goods A001 (retail
// price 199, purchase price 88), B002 and the stopped STOP1, the suppliers 1
// and the stopped 2, and user 7 who may open, add, edit and delete test
// documents but not audit them.
class DocumentTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens the test type through its class, as the menu does.
    DocumentWindow *open(const QStringList &Params = {});
    static DocumentWindow *openOf(const DocumentWindowClass &Class, const QStringList &Params = {});
    // Opens a window of Class while the scan-mode setting holds "条码" and
    // closes it again: "<the mode it started in>/<the setting after closing>".
    static QString scanModeRoundTrip(const DocumentWindowClass &Class);
    static QString value(const QString &Sql);
    static void sql(const QString &Sql);
    static void logInAs(int User);
    // Presses a toolbar button of the window.
    static void press(DocumentWindow *Window, const char *Button);
    // Types codes into the scan field and presses Enter.
    static void scan(QWidget *Window, const QString &Codes);
    // Enters a value into a line cell through the grid, as the cell editor does.
    static bool enter(DocumentWindow *Window, int Row, const QString &Field, const QString &Value);
    // Clicks a column's title in the line grid, as the user sorts the lines.
    static void clickTitle(DocumentWindow *Window, const QString &Title);
    // "title=width" of each line column the user sees, left to right.
    static QString shownColumns(DocumentWindow *Window);

    QTemporaryDir m_dir;
    ScriptedPromptService *m_prompts = nullptr;
};

} // namespace quendix::test
