/*
 * Installs Qt's translation for a given locale name and checks that Qt's own texts follow it:
 * message box and dialog buttons, a line edit's context menu, the file type column and month
 * names. Each test keeps the returned translator in the fixture, and TearDown uninstalls it, so
 * the Chinese texts do not reach the next test. For English no translator is expected, and the
 * built-in texts stay.
 */
#include "client/widgets/PlatformTranslations.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace quendix {
namespace {

// Qt's texts are what a translation changes: one fixture installs Chinese
// for one test and takes it away again.
class PlatformTranslations : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Null after the English test, where there is nothing to remove.
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
        // The default locale is shared by the whole process and is put back even when no
        // translator was installed.
        QLocale::setDefault(QLocale::system());
    }
    QTranslator *m_translator = nullptr;
};

TEST_F(PlatformTranslations, MessageBoxesDialogsAndLineEditsSpeakChinese)
{
    m_translator = InstallPlatformTranslations(QStringLiteral("zh_CN"));
    ASSERT_NE(m_translator, nullptr);

    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("是否退出本系统？"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    box.show();
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // Only the start is compared, so an accelerator in brackets after the word does not matter.
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));

    QLineEdit edit;
    // Qt hands the menu to the caller, who has to delete it.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << a->text();
    // filter() matches substrings, so an accelerator or shortcut in the item's text does no harm.
    EXPECT_TRUE(texts.filter(QStringLiteral("复制")).size() == 1) << qPrintable(texts.join(u'|'));
    EXPECT_TRUE(texts.filter(QStringLiteral("Copy")).isEmpty()) << qPrintable(texts.join(u'|'));

    // The file dialog's type column and Qt's own dates.
    const QFileInfo folder(QDir::tempPath());
    EXPECT_EQ(QFileIconProvider().type(folder), QStringLiteral("文件夹"));
    // A default-constructed QLocale follows the default locale, so this depends on that locale and
    // not only on the translator.
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 16), QStringLiteral("MMM")), QStringLiteral("12月"));
}

TEST_F(PlatformTranslations, EnglishKeepsQtsOwnTexts)
{
    m_translator = InstallPlatformTranslations(QStringLiteral("en_US"));
    EXPECT_EQ(m_translator, nullptr);
    QDialogButtonBox buttons(QDialogButtonBox::Ok);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
}

} // namespace
} // namespace quendix
