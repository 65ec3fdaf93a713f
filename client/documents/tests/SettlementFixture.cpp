/*
 * Supplies the steps that settlement tests are built from. Source documents go in as rows and are
 * then posted through DJEXEC, a settlement window is opened by its class, and sources are chosen
 * and keys pressed through the real widgets. Answers and chooser steps are set up before the click
 * or key that needs them. Results come back as text, so a test can compare a whole window state in
 * one string.
 */
#include "client/documents/tests/SettlementFixture.h"

#include "client/core/RequestFunctions.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace quendix::test {

void SettlementTest::SetUp()
{
    DocumentTest::SetUp();
    // Runs after the base set-up and before each test, so that documents of an earlier test are
    // not offered or settled again.
    sql(QStringLiteral("DELETE FROM SFK_ITEM"));
    sql(QStringLiteral("DELETE FROM SFK_ORDER"));
    sql(QStringLiteral("DELETE FROM BSCITEMS WHERE DJLX IN (96, 97, 98, 99)"));
    sql(QStringLiteral("DELETE FROM BSCARGO WHERE DJLX IN (96, 97, 98, 99)"));
    sql(QStringLiteral("DELETE FROM STOCK_JOURNAL WHERE DJLX IN (96, 97, 98, 99)"));
}

SettlementWindow *SettlementTest::openSettlement(const DocumentWindowClass &Class, const QStringList &Params)
{
    // Execute returns no window here, so the new one is recognised as the SettlementWindow that
    // was not among the top-level widgets before.
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    Class.Execute(Params);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<SettlementWindow *>(w); d && !before.contains(w))
            return d;
    return nullptr;
}

void SettlementTest::postedSource(int Djlx, const QString &Djbh, int CustNo, const QString &Subtotal)
{
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, SUBTOTAL, STORENO, SHHEREN)"
                       " VALUES (0, %1, '%2', 0, %3, %4, 1, -1)")
            .arg(Djlx)
            .arg(Djbh)
            .arg(CustNo)
            .arg(Subtotal));
    // Its one line carries the amount: a piece that comes in, or leaves
    // from a piece of opening stock.
    if (Djlx == 97 || Djlx == 98)
        sql(QStringLiteral("SELECT user_stock_move(0, 0, 'OPEN', 0, 0, 1, -1, 'A001', 1, 0)"));
    sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT)"
                       " VALUES (0, %1, '%2', 1, 'A001', 1, %3)")
            .arg(Djlx)
            .arg(Djbh)
            .arg(Subtotal));
    // Works on the stored rows, so the document with STATE 0 and its line have to be inserted
    // first.
    DJEXEC(0, Djlx, Djbh, 1);
}

void SettlementTest::pick(SettlementWindow *Window, const QStringList &Numbers)
{
    // Scheduled before the button is clicked, because the click opens the chooser. Numbers is
    // copied into the step.
    RunWhenShown(QStringLiteral("TFRM_DJXZ"), [=](QWidget *w) {
        auto *picker = static_cast<TFRM_DJXZ *>(w);
        for (const QString &n : Numbers) {
            picker->Rows().Locate(QStringLiteral("DJBH"), Variant(n));
            picker->ToggleCurrent();
        }
        picker->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        // If OK was refused the chooser is still open and is rejected, so that it does not stay
        // up.
        if (picker->isVisible())
            picker->reject();
    });
    Window->findChild<QPushButton *>(QStringLiteral("QOV_Button1"))->click();
}

void SettlementTest::command(SettlementWindow *Window, Qt::Key Key, const QString &Text)
{
    // The answer is queued first, since the input box asks for it while the key is being handled.
    m_prompts->answerText(Text);
    QTest::keyClick(Window->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Key);
    QApplication::processEvents();
}

QString SettlementTest::box(SettlementWindow *Window, const char *Name)
{
    auto *edit = Window->findChild<QLineEdit *>(QString::fromLatin1(Name));
    // "?" tells a missing box from an empty one.
    return edit ? edit->text() : QStringLiteral("?");
}

QString SettlementTest::lines(SettlementWindow *Window)
{
    QStringList out;
    ClientDataSet &l = Window->Lines();
    for (l.First(); !l.Eof(); l.Next())
        out << l.FieldByName(u"LINK_ODJBH").AsString() + u':' + l.FieldByName(u"WFJE").AsDecimal().toString() + u':'
                + l.FieldByName(u"AMOUNT").AsDecimal().toString();
    return out.join(u' ');
}

QString SettlementTest::lastError()
{
    const QString text = m_prompts->lastText(ScriptedPromptService::Kind::Error);
    // Clearing keeps this error from being reported again by the next call.
    m_prompts->clear();
    return text;
}

} // namespace quendix::test
