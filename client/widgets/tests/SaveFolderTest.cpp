/*
 * Checks the order in which the start folder of a save dialog is chosen, by changing what exists
 * on disk between calls. HOME, the configuration folder and the settings file are first pointed
 * into a temporary folder, so the user's real folders play no part.
 */
#include "client/widgets/QtPromptService.h"
#include "foundation/SettingsFile.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

// A save dialog opens where the last file was saved, else in the documents,
// else (no such folder) in the home folder.
TEST(SaveFolder, TheLastFolderSavedToWhileItStandsElseTheDocuments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetSettingsFilePath(dir.filePath(QStringLiteral("QUENDIX.INI")));
    // Read before being changed; a null QByteArray means the variable was not set, which differs
    // from set but empty.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(QtPromptService::SaveStartFolder(), dir.path()) << "no documents folder";
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(QtPromptService::SaveStartFolder(), documents);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("exports")));
    // A full file name goes in, and its folder comes back from SaveStartFolder.
    QtPromptService::RememberSaveFolder(dir.filePath(QStringLiteral("exports/销售.xlsx")));
    EXPECT_EQ(QtPromptService::SaveStartFolder(), dir.filePath(QStringLiteral("exports")));
    // The remembered folder is now gone from disk, so the choice falls back to the documents.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("exports"))).removeRecursively());
    EXPECT_EQ(QtPromptService::SaveStartFolder(), documents);
    qputenv("HOME", home);
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
    SetSettingsFilePath(QString());
}

} // namespace
