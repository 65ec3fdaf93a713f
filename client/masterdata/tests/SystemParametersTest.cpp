/*
 * Drives the TMeForm window through its own buttons and checks what comes out in the XTCS row, the
 * session values and the scripted prompts. Each test hands its clicks to run, which hooks them to
 * the window's appearance, calls Execute and leaves through btExit. Widget state is therefore
 * checked inside the steps, and stored data mostly after run has returned. Edits follow btEdit and
 * have to end in btSave or btCancel before the window can be left.
 */
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TMeForm.h"
#include "client/masterdata/TMeFormClass.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

class SystemParameters : public MasterDataTest
{
protected:
    // Opens the window, runs Steps on it, then closes it with "退出".
    void run(const std::function<void(QWidget *)> &Steps)
    {
        // The hook is set before Execute because the window appears during that call. Steps is
        // captured by value, so the callback holds its own copy.
        whenShown(QStringLiteral("TMeForm"), [Steps](QWidget *w) {
            Steps(w);
            // Qt ignores click() on a disabled button, so steps that end while still editing leave
            // the window visible and take the btCancel path below.
            w->findChild<QToolButton *>(QStringLiteral("btExit"))->click();
            // A refused close leaves the window up: give up on the edit.
            if (w->isVisible()) {
                w->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
                w->findChild<QToolButton *>(QStringLiteral("btExit"))->click();
            }
        });
        // Leaving by btExit yields false even after a save, so this result does not tell whether
        // anything was stored.
        EXPECT_FALSE(TMeFormClass::Instance().Execute({}));
    }

    // Static, so that step lambdas which capture nothing can call it. A missing widget fails the
    // test under its object name.
    template<typename T> static T *child(QWidget *w, const QString &Name)
    {
        T *c = w->findChild<T *>(Name);
        EXPECT_NE(c, nullptr) << qPrintable(Name);
        return c;
    }
};

} // namespace

TEST_F(SystemParameters, SwitchesAndBarcodeKindAreSavedAndReachTheSession)
{
    // Switches 6-16 are carried along unchanged: 6 and 16 on, as the logon read them.
    const SessionValues before = Session();
    // Switch n weighs 2^(16-n): 1024 is switch 6 and 1 is switch 16. Switch 1, worth 32768, is
    // off, so CheckBox1 has to start unchecked.
    UpdateSession([](SessionValues &s) { s.SetSwitches(1024 + 1); });
    run([](QWidget *w) {
        EXPECT_FALSE(child<QCheckBox>(w, QStringLiteral("CheckBox1"))->isChecked());
        EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("RadioButtonD"))->isChecked());
        // Switch 4 belongs to another application code.
        EXPECT_TRUE(child<QCheckBox>(w, QStringLiteral("CheckBox4"))->isHidden());
        child<QToolButton>(w, QStringLiteral("btEdit"))->click();
        child<QCheckBox>(w, QStringLiteral("CheckBox1"))->setChecked(true);
        child<QCheckBox>(w, QStringLiteral("CheckBox5"))->setChecked(true);
        child<QRadioButton>(w, QStringLiteral("RadioButton8"))->setChecked(true);
        auto *phone = child<QLineEdit>(w, QStringLiteral("ME_DH"));
        // Typed rather than set, because setText would succeed even on a read-only field.
        // Keystrokes add to existing text, so the exact match below also needs the field to start
        // empty.
        QTest::keyClicks(phone, QStringLiteral("0571-1234"));
        child<QToolButton>(w, QStringLiteral("btSave"))->click();
    });
    // Joining the prompts makes an unexpected question show its text in the failure message.
    EXPECT_EQ(m_prompts->askedTexts().join(u'\n'), QString());
    // Switches 1, 5, 6 and 16: 32768 + 2048 + 1024 + 1.
    EXPECT_EQ(value(QStringLiteral("SELECT KCBJ AS V FROM XTCS WHERE CORPNO=0")), QStringLiteral("35841"));
    EXPECT_EQ(value(QStringLiteral("SELECT BARCODETYPE AS V FROM XTCS WHERE CORPNO=0")), QStringLiteral("8"));
    EXPECT_EQ(value(QStringLiteral("SELECT ME_DH AS V FROM XTCS WHERE CORPNO=0")), QStringLiteral("0571-1234"));
    // Character n stands for switch n, so the ones at 1, 5, 6 and 16 are the binary form of 35841.
    EXPECT_EQ(Session().PUB_Switches, QStringLiteral("1000110000000001"));
    EXPECT_EQ(Session().PUB_BarcodeType, QStringLiteral("8"));
    // The login's short-stock warning (switch 1) waits for the next logon.
    EXPECT_FALSE(Session().PUB_WarnShortStock());

    // Read back: the boxes follow the session's switches.
    run([](QWidget *w) {
        EXPECT_TRUE(child<QCheckBox>(w, QStringLiteral("CheckBox1"))->isChecked());
        EXPECT_FALSE(child<QCheckBox>(w, QStringLiteral("CheckBox2"))->isChecked());
        EXPECT_TRUE(child<QCheckBox>(w, QStringLiteral("CheckBox5"))->isChecked());
        EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("RadioButton8"))->isChecked());
        EXPECT_EQ(child<QLineEdit>(w, QStringLiteral("ME_DH"))->text(), QStringLiteral("0571-1234"));
    });
    // Puts back the copy taken before the switches were changed, undoing both the preset and the
    // save.
    UpdateSession([&](SessionValues &s) { s = before; });
}

TEST_F(SystemParameters, AnUnknownBarcodeKindOpensAsNoneAndClosingWhileEditingIsRefused)
{
    // No radio button stands for Q, so the window falls back to RadioButtonD.
    sql(QStringLiteral("UPDATE XTCS SET BARCODETYPE='Q' WHERE CORPNO=0"));
    run([this](QWidget *w) {
        EXPECT_TRUE(child<QRadioButton>(w, QStringLiteral("RadioButtonD"))->isChecked());
        child<QToolButton>(w, QStringLiteral("btEdit"))->click();
        EXPECT_FALSE(child<QToolButton>(w, QStringLiteral("btExit"))->isEnabled());
        EXPECT_FALSE(w->close());
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning), QStringLiteral("请保存后退出!"));
        child<QToolButton>(w, QStringLiteral("btSave"))->click();
    });
    // The fallback is written on save although no radio button was touched, so Q is replaced by D.
    EXPECT_EQ(value(QStringLiteral("SELECT BARCODETYPE AS V FROM XTCS WHERE CORPNO=0")), QStringLiteral("D"));
}

TEST_F(SystemParameters, ClearingTheLogAsksFirst)
{
    sql(QStringLiteral("INSERT INTO QUENDIX_LOG (ID, CZNR) VALUES (1, 'x')"));
    // Answers are used up in click order: the first btClearLog is cancelled and keeps the row, the
    // second is confirmed and deletes it.
    m_prompts->answer(PromptAnswer::Cancel).answer(PromptAnswer::Ok);
    run([](QWidget *w) {
        child<QToolButton>(w, QStringLiteral("btEdit"))->click();
        child<QPushButton>(w, QStringLiteral("btClearLog"))->click();
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM QUENDIX_LOG")), QStringLiteral("1"));
        child<QPushButton>(w, QStringLiteral("btClearLog"))->click();
        // Cancelling ends the edit but does not bring the log row back, as the count of 0 below
        // shows.
        child<QToolButton>(w, QStringLiteral("btCancel"))->click();
    });
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM QUENDIX_LOG")), QStringLiteral("0"));
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QStringLiteral("清除日志成功"));
}
