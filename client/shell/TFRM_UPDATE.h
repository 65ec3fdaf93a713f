#pragma once

#include "client/shell/UpdateSettings.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace quendix {

class FtpClient;

// The program update window: the versions published on the update server
// with the date of this client's program in each, the download of one, its
// check against the publisher's signed checksums and, on confirmation, the
// replacement of the installed program and a restart.
class TFRM_UPDATE final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_UPDATE)

public:
    // Starts the installed program and ends this client; false when it
    // could not be started.
    using Launcher = std::function<bool(const QString &Program)>;

    // Builds the list at once (a failed connection leaves it empty).
    // InstalledProgram: the file an update replaces (default: this program).
    TFRM_UPDATE(UpdateSettings Settings, QString ProgramName, QString InstalledProgram, QWidget *parent = nullptr);
    ~TFRM_UPDATE() override;

    // Selects the row of Version ("%4D"), else the last row.
    void SelectVersion(int Version);
    // "下载": true when the downloaded program was installed and started.
    bool Download();
    void ShowChangeLog();

    bool Busy() const { return m_busy; }
    // Where a download is kept until it is installed: a folder of this
    // window's own that only this user may enter, removed with the window.
    QString DownloadTarget() const;
    QString StatusText() const;

    static void SetLauncher(Launcher L);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void buildList();
    // Downloads and verifies; the published digest.
    QByteArray download(const QString &Version, const QString &Partial);
    // The current folder's checksum list, once its signature is the publisher's.
    QByteArray signedChecksums();
    bool onProgress(qint64 Received);
    void setButtonsEnabled(bool Enabled);

    UpdateSettings m_settings;
    QString m_programName;
    QString m_installed;
    std::unique_ptr<FtpClient> m_ftp;
    QTemporaryDir m_downloads;
    QElapsedTimer m_transferStart;
    bool m_busy = false;

    QLabel *m_versionLabel = nullptr;
    QTreeWidget *m_list = nullptr;
    QProgressBar *m_gauge = nullptr;
    QLabel *m_status[4] = {};
    QPushButton *m_download = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_log = nullptr;
};

// The program file's name in the update folders: the installed program's own
// file name, so the full and the retail client each find and replace only
// themselves.
QString UpdateProgramName(const QString &InstalledProgram);
// Opens the update window for this client (settings of section PUB_Dlfs,
// the running program as the installed one) with Version preselected.
bool ShowUpdateDialog(int16_t Version);

} // namespace quendix
