/*
 * Drives the server's two settings windows, TFRM_SET and TFRM_DATABASECONNECT, by finding their
 * child widgets by name, editing them and clicking the buttons. What a click did is then read from
 * the dialog result, from the messages the scripted prompt recorded, and from the settings file.
 * The fixture points the global settings path at a file in a temporary folder, and this must
 * happen before a window is built or settings are loaded. The file itself is not created there, so
 * a test can also run without one.
 */
#include "foundation/SettingsFile.h"
#include "server/console/ScriptedConsolePrompt.h"
#include "server/console/TFRM_DATABASECONNECT.h"
#include "server/console/TFRM_SET.h"
#include "server/db/DbConnection.h"
#include "server/ServerSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace quendix;

namespace {

// Compared with whole recorded messages, so it must match the window's text to the character. With
// a wrong text here the case that expects no message would still pass.
const QString kRestartMessage = QStringLiteral("参数改变后需要重新启动计算机才能生效！");

// The settings windows over a settings file of their own.
class SettingsWindow : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a private
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("QUENDIX.INI"));
        SetSettingsFilePath(m_file);
    }
    // Runs before the fixture's members are destroyed, so the global path is reset while the
    // temporary folder still exists.
    void TearDown() override { SetSettingsFilePath(QString()); }

    // Replaces the whole file, so nothing an earlier window saved survives. The local QFile closes
    // on return, which flushes the text before a window reads it.
    void createFile(const QByteArray &text)
    {
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Raw content of the file, for what setting() cannot show: that a password is not there in
    // plain text, or that a key was written with an empty value. Gives an empty array when the
    // file cannot be opened.
    QByteArray fileBytes() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Keys are decoded as UTF-8 because some are Chinese. A null and an empty QString compare
    // equal, so a check against QString() holds for a missing key as well as for an empty value.
    static QString setting(const char *key) { return GetRegValue(QString::fromUtf8(key), ServerSettings::Section); }

    template <class T>
    static T *child(QWidget *w, const char *name)
    {
        // Both the object name and the type T must match. ASSERT macros cannot be used in a
        // function that returns a value, so a missing widget is reported by name and null still
        // goes back to the caller.
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The tests read the result right after this, without running an event loop, so the window has
    // to finish its work within the click.
    static void ok(QWidget *w) { child<QPushButton>(w, "OkButton")->click(); }

    QTemporaryDir m_dir;
    QString m_file;
    ScriptedConsolePrompt m_prompt;
};

TEST_F(SettingsWindow, RestartMessageOnlyAfterAChange)
{
    struct Case {
        const char *what;
        std::function<void(TFRM_SET &)> edit;
        bool message;
    };
    // The file written for these cases holds just the port. The first case therefore also shows
    // that fields filled from defaults do not count as changes.
    const Case cases[] = {
        {"nothing changed", [](TFRM_SET &) {}, false},
        {"only the port", [](TFRM_SET &d) { child<QSpinBox>(&d, "SpinEdit1")->setValue(2100); }, true},
        {"a wait", [](TFRM_SET &d) { child<QSpinBox>(&d, "SpinEdit5")->setValue(60); }, true},
    };
    // File and recorded messages are reset per case; otherwise a restart message from the port
    // case would still be found in a later one.
    for (const Case &c : cases) {
        createFile("[6]\n端口=2000\n");
        m_prompt.shown.clear();
        TFRM_SET dialog(m_prompt);
        c.edit(dialog);
        ok(&dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(m_prompt.shown.contains(kRestartMessage), c.message) << c.what;
    }
    // Reads the file left by the last case, which was rewritten before that window opened, so the
    // 60 comes from SpinEdit5. Another case added at the end would break this check.
    EXPECT_EQ(setting("数据库SQL语句执行等待时间"), QStringLiteral("60"));
}

TEST_F(SettingsWindow, ServerSettingsAreWrittenWhereTheServerReadsThem)
{
    createFile("[6]\n");
    const QString temp = m_dir.filePath(QStringLiteral("tmp"));
    const QString image = m_dir.filePath(QStringLiteral("pictures"));
    TFRM_SET dialog(m_prompt);
    // The section is empty, so these four values are the window's defaults and not something read
    // from the file.
    EXPECT_EQ(child<QSpinBox>(&dialog, "SpinEdit1")->value(), 2000);
    EXPECT_EQ(child<QSpinBox>(&dialog, "SpinEdit3")->value(), 10);
    EXPECT_EQ(child<QSpinBox>(&dialog, "SpinEdit4")->value(), 300);
    EXPECT_EQ(child<QSpinBox>(&dialog, "SpinEdit5")->value(), 1800);
    // The scripted folder must be in place before the click, because the button takes its answer
    // from the prompt.
    m_prompt.folders = {image};
    child<QToolButton>(&dialog, "SpeedButton1")->click();
    EXPECT_EQ(m_prompt.shown.last(), QStringLiteral("请选择图片存放路径"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "ED_IMAGE")->text(), image);
    child<QLineEdit>(&dialog, "ED_TEMP")->setText(temp);
    child<QSpinBox>(&dialog, "SpinEdit1")->setValue(2345);
    EXPECT_EQ(child<QLineEdit>(&dialog, "ED_LISTEN")->text(), QString());
    // The blanks around the address are deliberate: load() below has to return it trimmed.
    child<QLineEdit>(&dialog, "ED_LISTEN")->setText(QStringLiteral(" 127.0.0.1 "));
    ok(&dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // Neither folder existed before OK. Both lie directly under the temporary folder, so creating
    // one level is enough.
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_TRUE(QFileInfo(image).isDir());
    // Reads back through the server's own loader, so a window writing under a different key than
    // load() reads would fail here.
    const ServerSettings s = ServerSettings::load();
    EXPECT_EQ(s.tempFolder, temp);
    EXPECT_EQ(s.imageFolder, image);
    EXPECT_EQ(s.port, 2345);
    EXPECT_EQ(s.listenAddress, QStringLiteral("127.0.0.1"));
    TFRM_SET again(m_prompt);
    EXPECT_EQ(child<QLineEdit>(&again, "ED_LISTEN")->text(), QStringLiteral("127.0.0.1"));
}

TEST_F(SettingsWindow, RefusalsWriteNothingAfterThem)
{
    // The blocks below share this file. Each of them edits the port, and the stored 2000 shows
    // that the refused or cancelled window did not get as far as saving it.
    createFile("[6]\n端口=2000\n");
    {
        TFRM_SET dialog(m_prompt);
        // QSpinBox clamps setValue() to its range, so the box needs a maximum above 65535 for the
        // refusal by OK to be reached at all.
        child<QSpinBox>(&dialog, "SpinEdit1")->setValue(70000);
        ok(&dialog);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(m_prompt.shown.last().contains(QStringLiteral("65535")));
        EXPECT_EQ(setting("端口"), QStringLiteral("2000"));
    }
    {
        // Only one level of folder is made: the backup folder fails, the
        // picture folder before it stays written.
        const QString image = m_dir.filePath(QStringLiteral("img"));
        TFRM_SET dialog(m_prompt);
        child<QLineEdit>(&dialog, "ED_IMAGE")->setText(image);
        child<QLineEdit>(&dialog, "ED_BACKUP")->setText(m_dir.filePath(QStringLiteral("a/b")));
        // The port is changed too, to show the order of saving: IMAGE is stored, BACKUP fails
        // because "a" does not exist, and the port after it stays at 2000.
        child<QSpinBox>(&dialog, "SpinEdit1")->setValue(3000);
        ok(&dialog);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(m_prompt.shown.last().contains(QStringLiteral("a/b"))) << m_prompt.shown.last().toStdString();
        EXPECT_EQ(setting("IMAGE"), image);
        EXPECT_EQ(setting("BACKUP"), QString());
        EXPECT_EQ(setting("端口"), QStringLiteral("2000"));
    }
    {
        TFRM_SET dialog(m_prompt);
        child<QLineEdit>(&dialog, "ED_LISTEN")->setText(QStringLiteral("服务器"));
        child<QSpinBox>(&dialog, "SpinEdit1")->setValue(3000);
        ok(&dialog);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(m_prompt.shown.last(), QStringLiteral("监听地址必须是本机的一个IP地址，空着表示本机所有地址"));
        EXPECT_EQ(setting("LISTEN_ADDRESS"), QString());
        EXPECT_EQ(setting("端口"), QStringLiteral("2000"));
    }
    {
        TFRM_SET dialog(m_prompt);
        child<QSpinBox>(&dialog, "SpinEdit1")->setValue(3000);
        child<QPushButton>(&dialog, "CancelButton")->click();
        EXPECT_EQ(setting("端口"), QStringLiteral("2000"));
    }
}

TEST_F(SettingsWindow, PasswordIsStoredScrambledAndReadsBackUnchanged)
{
    createFile("[6]\n");
    const QString password = QStringLiteral("Geheim!23");
    {
        TFRM_DATABASECONNECT dialog(m_prompt);
        child<QComboBox>(&dialog, "ComboBox1")->setCurrentText(QStringLiteral("MSSQL"));
        child<QLineEdit>(&dialog, "Edit5")->setText(QStringLiteral("db.example.lan"));
        child<QLineEdit>(&dialog, "Edit1")->setText(QStringLiteral("quendix"));
        child<QLineEdit>(&dialog, "Edit2")->setText(password);
        ok(&dialog);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The password is plain ASCII, so its UTF-8 bytes would show up unchanged if it were stored as
    // typed. The next check rules out that it was simply not saved.
    EXPECT_FALSE(fileBytes().contains(password.toUtf8()));
    EXPECT_FALSE(setting("SERVERUSERPASS").isEmpty());
    // Clears the owner's and current user's read and write bits; nothing may be left. A file with
    // mode 0644 would keep the read bits of group and others and fail.
    EXPECT_EQ(QFileInfo(m_file).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::Permissions());
    const ServerSettings s = ServerSettings::load();
    EXPECT_EQ(s.serverUserPass, password);
    EXPECT_EQ(s.serverName, QStringLiteral("db.example.lan"));
    EXPECT_EQ(s.databaseType, QStringLiteral("MSSQL"));

    TFRM_DATABASECONNECT again(m_prompt);
    auto *edit = child<QLineEdit>(&again, "Edit2");
    // text() returns the real password even in Password mode, while displayText() returns what is
    // drawn, so the two checks do not contradict each other.
    EXPECT_EQ(edit->text(), password);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(edit->displayText().contains(password));
}

TEST_F(SettingsWindow, ConnectionWindowLayoutFollowsTheType)
{
    createFile("[6]\n");
    TFRM_DATABASECONNECT dialog(m_prompt);
    // isVisible() is false for children of a hidden window, so without show() the checks for
    // hidden fields would pass for the wrong reason.
    dialog.show();
    auto *type = child<QComboBox>(&dialog, "ComboBox1");
    EXPECT_EQ(type->currentText(), QStringLiteral("Quendix数据库"));
    EXPECT_EQ(dialog.height(), 185);
    EXPECT_FALSE(child<QLineEdit>(&dialog, "Edit5")->isVisible());
    EXPECT_FALSE(child<QLineEdit>(&dialog, "Edit2")->isVisible());
    EXPECT_EQ(child<QLineEdit>(&dialog, "Edit4")->y(), 40);

    // Changing the type must rearrange the window at once: it grows from 185 to 265 and Edit4
    // moves down from 40 to 112 to make room for the server fields.
    type->setCurrentText(QStringLiteral("MSSQL"));
    EXPECT_EQ(dialog.height(), 265);
    EXPECT_TRUE(child<QLineEdit>(&dialog, "Edit5")->isVisible());
    EXPECT_TRUE(child<QLineEdit>(&dialog, "Edit2")->isVisible());
    EXPECT_EQ(child<QLineEdit>(&dialog, "Edit4")->y(), 112);
}

TEST_F(SettingsWindow, ConnectionWindowWithoutSettingsFileShowsDefaultsAndSavesNothing)
{
    // createFile() is not called, so the settings path names a file that does not exist. OK still
    // accepts the edited caption, but must not create the file.
    TFRM_DATABASECONNECT dialog(m_prompt);
    EXPECT_EQ(child<QLineEdit>(&dialog, "Edit4")->text(), QStringLiteral("新的数据库"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "Edit1")->text(), QStringLiteral("SA"));
    child<QLineEdit>(&dialog, "Edit4")->setText(QStringLiteral("x"));
    ok(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(m_file));
}

// A first start writes the file with the defaults; then both windows work,
// and a later start keeps what they saved.
TEST_F(SettingsWindow, TheFirstStartWritesTheDefaultsAndTheWindowsSaveIntoThem)
{
    ServerSettings::writeDefaultsWhenMissing();
    ASSERT_TRUE(QFileInfo::exists(m_file));
    EXPECT_EQ(setting("端口"), QStringLiteral("2000"));
    EXPECT_EQ(setting("DATABASE_TYPE"), DbTypePrivate());
    EXPECT_EQ(setting("CAPTION"), QStringLiteral("新的数据库"));
    EXPECT_EQ(setting("TRANSACTION_IDLE_TIMEOUT"), QStringLiteral("120"));
    // Every address, as before the setting was there.
    EXPECT_TRUE(fileBytes().contains("\nLISTEN_ADDRESS=\n")) << fileBytes().toStdString();
    EXPECT_EQ(ServerSettings::load().listenAddress, QString());
    {
        TFRM_DATABASECONNECT dialog(m_prompt);
        child<QLineEdit>(&dialog, "Edit4")->setText(QStringLiteral("总部"));
        ok(&dialog);
    }
    EXPECT_EQ(setting("CAPTION"), QStringLiteral("总部"));
    // The file exists now, so this call must leave it alone; a rewrite would put the default
    // caption back.
    ServerSettings::writeDefaultsWhenMissing();
    EXPECT_EQ(setting("CAPTION"), QStringLiteral("总部"));
    EXPECT_EQ(ServerSettings::load().port, 2000);
}

TEST_F(SettingsWindow, PasswordTheScramblerCannotCarryIsRefused)
{
    createFile("[6]\nSERVERUSERPASS=\n");
    TFRM_DATABASECONNECT dialog(m_prompt);
    // The type is changed along with the password so that the last check can show the refusal left
    // the type unsaved as well.
    child<QComboBox>(&dialog, "ComboBox1")->setCurrentText(QStringLiteral("MSSQL"));
    child<QLineEdit>(&dialog, "Edit2")->setText(QStringLiteral("口令"));
    ok(&dialog);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(setting("DATABASE_TYPE"), QString());
}

} // namespace
