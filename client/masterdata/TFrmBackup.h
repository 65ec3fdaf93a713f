#pragma once

#include "client/widgets/TCustomQovForm.h"

class QLineEdit;
class QListWidget;
class QTabWidget;

namespace quendix {

// The backup and restore window: the server's backup files listed, a backup
// made under a name, a restore from a file with the password of its
// administrator. After a restore the program ends, since every open window
// holds data of the database that was replaced.
class TFrmBackup final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmBackup)

public:
    explicit TFrmBackup(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TFrmBackup() override;

    // The backup files of the server's backup folder.
    void FillList();
    // The name typed, with the extension ".DAT" in place of any other.
    static QString BackupFileName(const QString &Text);

private:
    void backupClicked();
    void restoreClicked();

    QTabWidget *m_pages;
    QLineEdit *m_fileName;
    QLineEdit *m_password;
    QListWidget *m_list;
};

} // namespace quendix
