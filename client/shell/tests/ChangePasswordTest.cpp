/*
 * Drives the password window as a user would and checks where it opens, what it refuses and which
 * passwords the logon accepts afterwards. A test first registers what to do once the window shows,
 * then calls Execute, which reports whether the password was changed. Users 7 and 8 are shared by
 * the suite and keep the passwords a test leaves them, so a test that logs on as one of them first
 * sets that password as administrator.
 */
#include "client/core/RequestFunctions.h"
#include "client/shell/TFRM_SETPASSClass.h"
#include "client/shell/TFmDBHead1.h"
#include "client/shell/tests/ShellToolsFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <utility>
#include <vector>

using namespace quendix;
using quendix::test::ShellToolsTest;

namespace {

class ChangePassword : public ShellToolsTest
{
protected:
    static void SetUpTestSuite()
    {
        logOn(1, QString(), false);
        // The NOT EXISTS test lets the suite run again on a database that already holds the two
        // users.
        EXECSQL(QStringLiteral("INSERT INTO USERS (USERID, NBR) SELECT 7, '张三' WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=7)"));
        EXECSQL(QStringLiteral("INSERT INTO USERS (USERID, NBR) SELECT 8, '李四' WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=8)"));
    }

    // Fills the window's boxes and presses "确认"; Cancel presses "取消".
    static void fill(const QString &Old, const QString &New, const QString &Confirm, bool Cancel = false)
    {
        // Captured by value, because the window shows only after fill has returned and its
        // arguments are gone.
        whenShown(QStringLiteral("TFRM_SETPASS"), [=](QWidget *w) {
            // The old-password box may be absent, so it alone is tested for null; the other boxes
            // and buttons must exist.
            if (auto *old = w->findChild<QLineEdit *>(QStringLiteral("edOldPass")))
                old->setText(Old);
            w->findChild<QLineEdit *>(QStringLiteral("edNewPass"))->setText(New);
            w->findChild<QLineEdit *>(QStringLiteral("edConfirmPass"))->setText(Confirm);
            w->findChild<QPushButton *>(Cancel ? QStringLiteral("btCancel") : QStringLiteral("btOk"))->click();
            // A refusal keeps the window open: give up on it.
            if (w->isVisible())
                w->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
        });
    }

    const TFRM_SETPASSClass &module() const { return TFRM_SETPASSClass::Instance(); }
};

} // namespace

// The window opens in the middle of the window it was opened from.
TEST_F(ChangePassword, OpensCentredOnTheWindowBelow)
{
    QWidget below;
    below.setGeometry(300, 200, 800, 600);
    below.show();
    QApplication::setActiveWindow(&below);
    QPoint centre;
    whenShown(QStringLiteral("TFRM_SETPASS"), [&](QWidget *w) {
        // Measured while the window is still open; the click on cancel then closes it and makes
        // Execute return false.
        centre = w->frameGeometry().center();
        w->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
    });
    EXPECT_FALSE(module().Execute({}));
    // A distance of 4 pixels, across plus down, leaves room for rounding when sizes are odd.
    EXPECT_LE((centre - below.frameGeometry().center()).manhattanLength(), 4) << centre.x() << ',' << centre.y();

    // At the first login nothing is active yet: the middle of the screen.
    below.hide();
    // Together with hiding the window this leaves no active window to centre on.
    QApplication::setActiveWindow(nullptr);
    whenShown(QStringLiteral("TFRM_SETPASS"), [&](QWidget *w) {
        centre = w->frameGeometry().center();
        w->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
    });
    EXPECT_FALSE(module().Execute({}));
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((centre - screen).manhattanLength(), 4) << centre.x() << ',' << centre.y();
}

TEST_F(ChangePassword, TheBoxesAreCheckedBeforeAnythingIsSent)
{
    logOn(1, QString(), false);
    struct Case {
        const char *password;
        const char *confirm;
        const char *refusal; // nullptr: accepted
    };
    // Each row breaks one rule by the smallest step: one differing letter, 3 characters where 4
    // are needed, 21 where 20 are allowed.
    const Case cases[] = {
        {"abcd", "abce", "您输入的新口令和新口令确认必须一致！"},
        {"abc", "abc", "对不起，您输入的密码不能少于4位"},
        {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstu", "对不起，您输入的密码不能大于20位"},
    };
    for (const Case &c : cases) {
        // Without this, the refusal of the row before could satisfy the check of lastText.
        m_prompts->clear();
        fill(QString(), QString::fromUtf8(c.password), QString::fromUtf8(c.confirm));
        EXPECT_FALSE(module().Execute({QStringLiteral("UserId=7")})) << c.password;
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QString::fromUtf8(c.refusal)) << c.password;
    }
}

// Walks one password through its life: set by the administrator, kept after a wrong old password,
// then changed by the user himself. The accepted passwords have 20 and 4 characters, the two ends
// of the allowed range.
TEST_F(ChangePassword, TheAdministratorSetsAUsersPasswordAndTheUserChangesItWithHisOld)
{
    logOn(1, QString(), false);
    // The administrator confirms with his own password, empty here; 20 characters pass.
    fill(QString(), QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijklmnopqrst"));
    ASSERT_TRUE(module().Execute({QStringLiteral("UserId=7")})) << qPrintable(m_prompts->askedTexts().join(u'\n'));

    logOn(7, QStringLiteral("abcdefghijklmnopqrst"), true);
    // A wrong old password is refused by the server and stores nothing.
    fill(QStringLiteral("wrong"), QStringLiteral("n3wpass"), QStringLiteral("n3wpass"));
    EXPECT_FALSE(module().Execute({}));
    EXPECT_FALSE(m_prompts->lastText(ScriptedPromptService::Kind::Error).isEmpty());

    // That this succeeds with the first password also shows that the refused attempt before it
    // changed nothing.
    fill(QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("n3wp"), QStringLiteral("n3wp"));
    ASSERT_TRUE(module().Execute({})) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The next logon takes the new password, and the old one no longer.
    EXPECT_NO_THROW(logOn(7, QStringLiteral("n3wp"), true));
    EXPECT_THROW(logOn(7, QStringLiteral("abcdefghijklmnopqrst"), true), QOV_SERVEREngineError);
}

TEST_F(ChangePassword, AnotherUsersPasswordNeedsTheAdministratorOrTheStaffPasswordRight)
{
    logOn(1, QString(), false);
    fill(QString(), QStringLiteral("seven7"), QStringLiteral("seven7"));
    ASSERT_TRUE(module().Execute({QStringLiteral("UserId=7")}));
    // The server knows the right from RIGHTSITM, the client from its rights dataset.
    EXECSQL(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 7, 181, 6"
                           " WHERE NOT EXISTS (SELECT 1 FROM RIGHTSITM WHERE USERID=7 AND ID=181 AND ITEM_ID=6)"));
    logOn(7, QStringLiteral("seven7"), true);

    TFmDBHead1 dataModule;
    ClientDataSet &rights = dataModule.PUB_QX_DATASET();
    rights.AddFieldDef(FieldDef{QStringLiteral("ID"), FieldType::ftInteger});
    rights.AddFieldDef(FieldDef{QStringLiteral("ITEM_ID"), FieldType::ftInteger});
    using Rights = std::vector<std::pair<int, int>>;
    // Replaces the rights instead of adding to them: closing and creating the dataset anew drops
    // the rows of the case before.
    const auto grant = [&](const Rights &Items) {
        rights.Close();
        rights.CreateDataSet();
        for (const auto &[id, item] : Items) {
            rights.Append();
            rights.FieldByName(u"ID").SetAsInteger(id);
            rights.FieldByName(u"ITEM_ID").SetAsInteger(item);
            rights.Post();
        }
    };
    const QString refusal = QStringLiteral("对不起，只有系统管理员才能更改其他用户的口令");
    struct Case {
        const char *what;
        Rights rights;
        bool allowed;
    };
    // The middle row has the right ID, 181, but not item 6, so a check of the ID alone would
    // wrongly let it pass.
    const Case cases[] = {
        {"no rights", {}, false},
        {"other rights of the staff window", {{181, -1}, {181, 5}}, false},
        {"the staff-password right", {{181, 6}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grant(c.rights);
        m_prompts->clear();
        // Confirmed with his own password.
        if (c.allowed)
            fill(QStringLiteral("seven7"), QStringLiteral("eight8"), QStringLiteral("eight8"));
        // A missing right is reported by an exception before the window opens. That is why fill is
        // called only for the allowed row, and why a normal return in the other rows counts as a
        // failure.
        try {
            EXPECT_EQ(module().Execute({QStringLiteral("UserId=8")}), c.allowed)
                << qPrintable(m_prompts->askedTexts().join(u'\n'));
            EXPECT_TRUE(c.allowed) << "the window opened";
        } catch (const Exception &e) {
            EXPECT_FALSE(c.allowed);
            EXPECT_EQ(e.message(), refusal);
        }
    }
    // Shows that the new password went to user 8, although user 7 was logged on and confirmed with
    // his own.
    EXPECT_NO_THROW(logOn(8, QStringLiteral("eight8"), true));

    // His own password needs no right.
    logOn(7, QStringLiteral("seven7"), true);
    // With no rights left the window must still open for the user's own password; cancelling gives
    // false, where a refusal would throw.
    grant({});
    fill(QString(), QString(), QString(), true);
    EXPECT_FALSE(module().Execute({}));

    logOn(1, QString(), false);
    EXPECT_THROW(module().Execute({QStringLiteral("UserId=999")}), Exception); // no such user: nothing to change
}
