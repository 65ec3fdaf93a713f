#include "server/console/ConsoleOperator.h"
#include "server/console/ScriptedConsolePrompt.h"
#include "server/console/TFRM_CREATEDATABASE.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

QLineEdit *edit(QWidget *w, const char *name)
{
    auto *e = w->findChild<QLineEdit *>(QString::fromLatin1(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
}

QPushButton *button(QWidget *w, const char *name)
{
    auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

void enter(QWidget *dialog, const QString &first, const QString &second)
{
    edit(dialog, "ED_PASSWORD1")->setText(first);
    edit(dialog, "ED_PASSWORD2")->setText(second);
}

TEST(CreateDatabaseDialog, ShowsTheDatabaseAndAdministratorReadOnlyAndMasksThePasswords)
{
    ScriptedConsolePrompt prompt;
    TFRM_CREATEDATABASE dialog(prompt);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("创建帐套"));
    EXPECT_EQ(edit(&dialog, "ED_DATABASE")->text(), QStringLiteral("QOV_JXC"));
    EXPECT_TRUE(edit(&dialog, "ED_DATABASE")->isReadOnly());
    EXPECT_EQ(edit(&dialog, "ED_USERID")->text(), QStringLiteral("1"));
    EXPECT_TRUE(edit(&dialog, "ED_USERID")->isReadOnly());
    EXPECT_EQ(edit(&dialog, "ED_PASSWORD1")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(&dialog, "ED_PASSWORD2")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button(&dialog, "BitBtn1")->text(), QStringLiteral("创建"));
    EXPECT_TRUE(button(&dialog, "BitBtn1")->isDefault());
    EXPECT_EQ(button(&dialog, "BitBtn2")->text(), QStringLiteral("取消"));
}

TEST(CreateDatabaseDialog, RefusesABadPasswordAndStaysOpen)
{
    struct Case {
        QString first, second, message;
    };
    const QString longest(20, QLatin1Char('a'));
    const Case cases[] = {
        // Checked in this order: a mismatch wins over every other fault.
        {QStringLiteral("abc"), QStringLiteral("abd"), QStringLiteral("对不起，您输入的系统管理员密码两次不一致")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("对不起，系统管理员密码不能为空")},
        {QStringLiteral("    "), QStringLiteral("    "), QStringLiteral("对不起，系统管理员密码不能为空")},
        {longest + QLatin1Char('a'), longest + QLatin1Char('a'), QStringLiteral("对不起，您输入的密码不能大于20位")},
        {QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("对不起，您输入的密码不能小于4位")},
    };
    for (const Case &c : cases) {
        ScriptedConsolePrompt prompt;
        TFRM_CREATEDATABASE dialog(prompt);
        dialog.show();
        enter(&dialog, c.first, c.second);
        button(&dialog, "BitBtn1")->click();
        EXPECT_EQ(prompt.shown, QStringList{c.message}) << c.first.toStdString();
        EXPECT_TRUE(dialog.isVisible()) << c.first.toStdString();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST(CreateDatabaseDialog, AcceptsPasswordsOfFourToTwentyCharacters)
{
    // " a b " is three characters once trimmed: the length counts the blanks.
    for (const QString &password : {QStringLiteral("abcd"), QString(20, QLatin1Char('x')), QStringLiteral(" a b ")}) {
        ScriptedConsolePrompt prompt;
        TFRM_CREATEDATABASE dialog(prompt);
        dialog.show();
        enter(&dialog, password, password);
        button(&dialog, "BitBtn1")->click();
        EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.password(), password);
    }
}

// The operator shows the dialog modally; a queued timer plays the operator.
class AdministratorPassword : public ::testing::Test
{
protected:
    template <class F>
    bool ask(QString &password, F operatorAction)
    {
        QTimer::singleShot(0, qApp, [operatorAction] {
            auto *dialog = qobject_cast<TFRM_CREATEDATABASE *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            operatorAction(dialog);
        });
        return m_operator.askAdministratorPassword(password);
    }

    ScriptedConsolePrompt m_prompt;
    ConsoleOperator m_operator{m_prompt, nullptr};
};

TEST_F(AdministratorPassword, CreateAnswersThePassword)
{
    QString password;
    EXPECT_TRUE(ask(password, [](QWidget *d) {
        enter(d, QStringLiteral("s3cret"), QStringLiteral("s3cret"));
        button(d, "BitBtn1")->click();
    }));
    EXPECT_EQ(password, QStringLiteral("s3cret"));
    EXPECT_TRUE(m_prompt.shown.isEmpty());
}

TEST_F(AdministratorPassword, CancelAnswersFalseAfterARefusal)
{
    QString password = QStringLiteral("untouched");
    EXPECT_FALSE(ask(password, [](QWidget *d) {
        enter(d, QStringLiteral("abc"), QStringLiteral("abc"));
        button(d, "BitBtn1")->click();
        button(d, "BitBtn2")->click();
    }));
    EXPECT_EQ(password, QStringLiteral("untouched"));
    EXPECT_EQ(m_prompt.shown, QStringList{QStringLiteral("对不起，您输入的密码不能小于4位")});
}

} // namespace
