#include "client/widgets/QtPromptService.h"
#include "foundation/SettingsFile.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

// A save dialog opens where the last file was saved, else in the documents.
TEST(SaveFolder, TheLastFolderSavedToWhileItStandsElseTheDocuments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetSettingsFilePath(dir.filePath(QStringLiteral("QUENDIX.INI")));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(QtPromptService::SaveStartFolder(), documents);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("exports")));
    QtPromptService::RememberSaveFolder(dir.filePath(QStringLiteral("exports/销售.xlsx")));
    EXPECT_EQ(QtPromptService::SaveStartFolder(), dir.filePath(QStringLiteral("exports")));
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("exports"))).removeRecursively());
    EXPECT_EQ(QtPromptService::SaveStartFolder(), documents);
    SetSettingsFilePath(QString());
}

} // namespace
