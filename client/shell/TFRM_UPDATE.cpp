/*
 * Lists the program versions found on an FTP server, then downloads, checks, installs and starts
 * the chosen one. The constructor builds the list and keeps the FTP session in m_ftp, which the
 * download and the change log reuse. Download() leads the user through the course, while
 * download() fetches into a partial file and has it checked against the signed checksums. Events
 * are handled during the transfer, so m_busy and the disabled buttons keep the window from closing
 * and a second download from starting. Between operations the session must stand in the base
 * folder, as version folders are entered by relative name.
 */
#include "client/shell/TFRM_UPDATE.h"

#include "client/core/SessionValues.h"
#include "client/shell/FtpClient.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/shell/UpdatePackage.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/WaitingProgress.h"
#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace quendix {

namespace {

TFRM_UPDATE::Launcher &launcher()
{
    static TFRM_UPDATE::Launcher l;
    return l;
}

// Quits only after the new process has started, so a failed start leaves the running program open
// and lets the caller report it.
bool startAndQuit(const QString &Program)
{
    if (!QProcess::startDetached(Program, {}))
        return false;
    QCoreApplication::quit();
    return true;
}

// Pads with spaces to four places: 9021 gives "9021", 0 gives three spaces and a 0.
// SelectVersion() compares this text with the folder names in the list.
QString fourDigits(int Version)
{
    return QStringLiteral("%1").arg(Version, 4, 10, QLatin1Char(' '));
}

// Accepts just four ASCII digits with a value above 9020: "9021" passes, while "9020", "902a" and
// "10000" don't. The digit check comes first, so toInt() can't fail.
bool isVersionFolder(const QString &Name)
{
    if (Name.size() != 4)
        return false;
    for (QChar c : Name) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return Name.toInt() > 9020;
}

} // namespace

QString UpdateProgramName(const QString &InstalledProgram)
{
    return QFileInfo(InstalledProgram).fileName();
}

void TFRM_UPDATE::SetLauncher(Launcher L)
{
    launcher() = std::move(L);
}

TFRM_UPDATE::TFRM_UPDATE(UpdateSettings Settings, QString ProgramName, QString InstalledProgram, QWidget *parent)
    : QDialog(parent)
    , m_settings(std::move(Settings))
    , m_programName(std::move(ProgramName))
    , m_installed(std::move(InstalledProgram))
    , m_downloads(GetTempDir() + QStringLiteral("/quendix-update-XXXXXX"))
{
    setObjectName(QStringLiteral("TFRM_UPDATE"));
    setWindowTitle(QStringLiteral("Quendix自动升级"));
    auto *layout = new QVBoxLayout(this);
    m_versionLabel = new QLabel(QStringLiteral("当前系统版本V") + fourDigits(GetVersion()), this);
    m_versionLabel->setObjectName(QStringLiteral("lbVersion"));
    layout->addWidget(m_versionLabel);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHeaderLabels({QStringLiteral("版本号"), QStringLiteral("修改日期"), QStringLiteral("本地状态")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->setColumnWidth(1, 160);
    m_list->setColumnWidth(2, 85);
    layout->addWidget(m_list);

    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("Gauge1"));
    // A range of 0 to 0 makes Qt show a busy bar without a value. download() sets a real range
    // once the size is known, and Download() returns to this one.
    m_gauge->setRange(0, 0);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    layout->addWidget(m_gauge);

    auto *buttons = new QHBoxLayout;
    m_download = new QPushButton(QStringLiteral("下载"), this);
    m_download->setObjectName(QStringLiteral("btDownload"));
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_close->setObjectName(QStringLiteral("btClose"));
    m_log = new QPushButton(QStringLiteral("修改记录"), this);
    m_log->setObjectName(QStringLiteral("btLog"));
    buttons->addWidget(m_download);
    buttons->addWidget(m_log);
    buttons->addStretch();
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    const int widths[4] = {150, 60, 100, 50};
    for (int i = 0; i < 4; ++i) {
        m_status[i] = new QLabel(status);
        m_status[i]->setMinimumWidth(widths[i]);
        status->addWidget(m_status[i]);
    }
    m_status[1]->setText(QStringLiteral("下载速度"));
    m_status[2]->setText(QStringLiteral("0.00 KB/s"));
    m_status[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(status);

    // The window closes only when Download() returns true; after a declined question or an error
    // it stays open for another try.
    connect(m_download, &QPushButton::clicked, this, [this] {
        try {
            if (Download())
                accept();
        } catch (const std::exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_log, &QPushButton::clicked, this, [this] {
        try {
            ShowChangeLog();
        } catch (const std::exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_close, &QPushButton::clicked, this, &TFRM_UPDATE::reject);

    buildList();
}

TFRM_UPDATE::~TFRM_UPDATE() = default;

QString TFRM_UPDATE::StatusText() const
{
    return m_status[0]->text();
}

QString TFRM_UPDATE::DownloadTarget() const
{
    return m_downloads.filePath(m_programName);
}

// Works in two passes: first it collects the version folders, then it looks into each for the
// program, and a folder without it gets no row. An Exception ends in the status text, so the
// window still opens, and rows added before it stay.
void TFRM_UPDATE::buildList()
{
    m_busy = false;
    WaitingProgress progress(QStringLiteral("下载列表"));
    progress.Show(QStringLiteral("正在从Quendix服务器上下载列表..."));
    m_list->clear();
    m_status[0]->setText(QStringLiteral("正在获取更新列表"));
    try {
        m_ftp = std::make_unique<FtpClient>();
        progress.Show(QStringLiteral("正在连接下载服务器..."));
        m_ftp->Connect(m_settings.host, m_settings.port, m_settings.user, m_settings.password);
        m_ftp->ChangeDir(m_settings.folder);
        const QList<FtpEntry> entries = m_ftp->List();
        QStringList versions;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            progress.Show(QStringLiteral("正在创建下载列表...") + QString::number(i * 100 / entries.size()) + u'%');
            if (entries[i].isFolder && isVersionFolder(entries[i].name))
                versions << entries[i].name;
        }
        for (qsizetype i = 0; i < versions.size(); ++i) {
            progress.Show(QStringLiteral("正在检查") + versions[i] + QStringLiteral("版本文件日期...")
                          + QString::number(i * 100 / versions.size()) + u'%');
            m_ftp->ChangeDir(versions[i]);
            const QList<FtpEntry> files = m_ftp->List();
            // Goes back at once, before the files are examined, because the next ChangeDir()
            // starts from the base folder.
            m_ftp->ChangeDirUp();
            for (const FtpEntry &f : files) {
                if (f.isFolder || f.name.compare(m_programName, Qt::CaseInsensitive) != 0)
                    continue;
                auto *row = new QTreeWidgetItem(m_list);
                row->setText(0, versions[i]);
                row->setText(1, f.modified.toLocalTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm:ss")));
                row->setText(2, QStringLiteral("准备更新"));
                // Keeps the server's spelling, which may differ in case from m_programName;
                // download() asks for the file by it.
                row->setData(0, Qt::UserRole, f.name);
                break;
            }
        }
    } catch (const Exception &) {
        m_status[0]->setText(QStringLiteral("与服务器连接失败.."));
        progress.Close();
        return;
    }
    m_status[0]->clear();
    m_status[2]->clear();
    progress.Close();
}

// Looks for the version's text in the first column and falls back on the last row, as happens with
// 0. An empty list leaves nothing selected, which Download() then reports.
void TFRM_UPDATE::SelectVersion(int Version)
{
    const QString caption = fourDigits(Version);
    QTreeWidgetItem *pick = nullptr;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->text(0) == caption)
            pick = m_list->topLevelItem(i);
    }
    if (!pick && m_list->topLevelItemCount() > 0)
        pick = m_list->topLevelItem(m_list->topLevelItemCount() - 1);
    if (pick)
        m_list->setCurrentItem(pick);
}

void TFRM_UPDATE::setButtonsEnabled(bool Enabled)
{
    m_download->setEnabled(Enabled);
    m_close->setEnabled(Enabled);
    m_log->setEnabled(Enabled);
}

bool TFRM_UPDATE::onProgress(qint64 Received)
{
    // Average speed since the start of the transfer: 512000 bytes after 2 seconds show as "250.00
    // KB/s". With no time elapsed yet the field is blank, to avoid dividing by zero.
    const double seconds = double(m_transferStart.elapsed()) / 1000.0;
    m_status[2]->setText(seconds > 0 ? QString::number(double(Received) / seconds / 1024.0, 'f', 2) + QStringLiteral(" KB/s")
                                     : QString());
    if (m_gauge->maximum() > 0)
        m_gauge->setValue(int(std::min<qint64>(Received, m_gauge->maximum())));
    // Lets the window repaint during the transfer, but also delivers clicks and close requests;
    // Download() has therefore disabled the buttons and set m_busy beforehand.
    QCoreApplication::processEvents();
    return true;
}

QByteArray TFRM_UPDATE::download(const QString &Version, const QString &Partial)
{
    QFile file(Partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("建立文件“%1”失败：%2").arg(Partial, file.errorString()));
    m_ftp->ChangeDir(Version);
    try {
        // Taken before the transfer handles events, because the list stays usable and the current
        // row can change meanwhile.
        const QString published = m_list->currentItem()->data(0, Qt::UserRole).toString();
        // Who published the version, and for which, is settled before its
        // program is fetched.
        const QByteArray sums = signedChecksums();
        UpdatePackage::CheckListedVersion(sums, Version.toInt());
        const std::optional<QByteArray> digest = UpdatePackage::ChecksumFor(sums, published);
        if (!digest)
            throw Exception(QStringLiteral("升级服务器上没有程序文件的校验信息"));
        const qint64 size = m_ftp->Size(published);
        m_gauge->setRange(0, int(std::min<qint64>(size, INT_MAX)));
        m_transferStart.start();
        m_ftp->Download(published, file, [this](qint64 received, qint64) { return onProgress(received); });
        // Forces buffered bytes out, so that a write error shows here and Verify(), which gets
        // only the path, finds the file complete.
        if (!file.flush())
            throw Exception(QStringLiteral("写入文件“%1”失败：%2").arg(Partial, file.errorString()));
        file.close();
        UpdatePackage::Verify(Partial, size, *digest);
        m_ftp->ChangeDirUp();
        return *digest;
    } catch (...) {
        // Returns to the base folder on failure too; otherwise the next attempt would look for its
        // version folder inside this one.
        m_ftp->ChangeDirUp();
        throw;
    }
}

QByteArray TFRM_UPDATE::signedChecksums()
{
    const QByteArray sums = m_ftp->DownloadBytes(UpdatePackage::ChecksumFileName(), 1024 * 1024);
    // Stays empty when the listing holds no signature file, so VerifySignature() still runs and
    // gets the empty value. The sums are returned only if it doesn't throw.
    QByteArray signature;
    for (const FtpEntry &f : m_ftp->List()) {
        if (!f.isFolder && f.name == UpdatePackage::SignatureFileName()) {
            signature = m_ftp->DownloadBytes(f.name, 4096);
            break;
        }
    }
    UpdatePackage::VerifySignature(sums, signature, m_settings.publicKey);
    return sums;
}

// False means the user declined one of the two questions, and failures throw. True comes only
// after the program was downloaded, installed and started.
bool TFRM_UPDATE::Download()
{
    QTreeWidgetItem *row = m_list->currentItem();
    if (!row)
        throw Exception(QStringLiteral("请选择一个下载的版本"));
    const QString version = row->text(0);
    if (!AskOkCancel(QStringLiteral("是否下载") + version + QStringLiteral("版本？"), QuestionIcon::Information))
        return false;
    if (!m_downloads.isValid())
        throw Exception(QStringLiteral("建立下载文件夹失败：%1").arg(m_downloads.errorString()));
    const QString target = DownloadTarget();
    const QString partial = target + QStringLiteral(".part");
    // Clears what an earlier attempt left, for instance a download whose installation was
    // declined. QFile::rename() doesn't overwrite, so an old target would make the later rename
    // fail.
    for (const QString &stale : {target, partial}) {
        if (QFile::exists(stale) && !QFile::remove(stale))
            throw Exception(QStringLiteral("删除文件“%1”失败").arg(stale));
    }

    setButtonsEnabled(false);
    m_busy = true;
    QByteArray digest;
    try {
        digest = download(version, partial);
    } catch (...) {
        // Undone before the exception goes on; with m_busy still set the window could no longer be
        // closed.
        setButtonsEnabled(true);
        m_busy = false;
        m_gauge->setRange(0, 0);
        throw;
    }
    setButtonsEnabled(true);
    m_busy = false;
    m_gauge->setRange(0, 0);
    // Complete and checked: only now does the download take its real name.
    if (!QFile::rename(partial, target))
        throw Exception(QStringLiteral("保存下载的程序“%1”失败").arg(target));

    if (!AskOkCancel(QStringLiteral("程序已经下载，是否升级？"), QuestionIcon::Information))
        return false;
    // The copy is checked against the published digest again, so a file
    // changed in the temporary folder meanwhile is never installed.
    UpdatePackage::Install(target, digest, m_installed);
    const Launcher &start = launcher() ? launcher() : Launcher(startAndQuit);
    if (!start(m_installed))
        throw Exception(QStringLiteral("启动程序“%1”失败").arg(m_installed));
    return true;
}

void TFRM_UPDATE::ShowChangeLog()
{
    // Uses the session opened by buildList() and doesn't connect anew, so after a failed
    // connection the log can't be shown in this window.
    if (!m_ftp || !m_ftp->Connected())
        throw Exception(QStringLiteral("与服务器连接失败.."));
    QString text = QString::fromUtf8(m_ftp->DownloadBytes(m_settings.logFile));
    ShowMemo(text, false, this);
}

void TFRM_UPDATE::closeEvent(QCloseEvent *event)
{
    // Covers closing through the window frame; reject() guards the Close button and Esc in the
    // same way.
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFRM_UPDATE::reject()
{
    if (!m_busy)
        QDialog::reject();
}

bool ShowUpdateDialog(int16_t Version)
{
    // The running program's path serves twice: its file name selects the file on the server, and
    // the full path is the place to install to.
    const QString installed = QCoreApplication::applicationFilePath();
    TFRM_UPDATE window(UpdateSettings::Read(Session().PUB_Dlfs), UpdateProgramName(installed), installed,
                       QApplication::activeWindow());
    window.SelectVersion(Version);
    return window.exec() != QDialog::Rejected;
}

} // namespace quendix
