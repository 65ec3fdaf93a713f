#pragma once

#include "client/documents/SettlementWindow.h"
#include "client/documents/tests/DocumentFixture.h"

#include <QStringList>

namespace quendix::test {

// The settlement windows' tests: sources are stored as rows and posted on
// the server, the window is driven through its buttons, keys and chooser.
class SettlementTest : public DocumentTest
{
protected:
    void SetUp() override;

    // Opens a settlement window through its class, as the menu does.
    static SettlementWindow *openSettlement(const DocumentWindowClass &Class, const QStringList &Params = {});
    // A posted goods document of partner CustNo of company 0 with no lines.
    static void postedSource(int Djlx, const QString &Djbh, int CustNo, const QString &Subtotal);
    // Presses 选择 and marks Numbers in the chooser, in this order.
    static void pick(SettlementWindow *Window, const QStringList &Numbers);
    // Presses Key in the window's grid, answering its input box with Text.
    void command(SettlementWindow *Window, Qt::Key Key, const QString &Text);
    static QString box(SettlementWindow *Window, const char *Name);
    // "number:open:amount" of every line, in line order.
    static QString lines(SettlementWindow *Window);
    // The last error shown, "" for none; clears the prompts' record.
    QString lastError();
};

} // namespace quendix::test
