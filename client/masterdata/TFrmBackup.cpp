/*
 * Backs up the database on the server under a typed name and restores it from such a file. Both
 * tabs share the name field and the file list below them; a click in the list fills the field.
 * Each handler asks for its own right when its button is pressed, then puts its questions, sends
 * the request and reports the outcome. After a successful backup the list is read again, and after
 * a successful restore the main window is closed.
 */
#include "client/masterdata/TFrmBackup.h"

#include "client/core/ClientTransport.h"
#include "client/core/FileRequests.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TMAINFORM.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

const QString kNote = QStringLiteral("注意：执行备份或恢复操作时，应确保没有其他用户在使用。");

QPushButton *button(const QString &Text, const QString &Name, QWidget *parent)
{
    auto *b = new QPushButton(Text, parent);
    b->setObjectName(Name);
    return b;
}

} // namespace

TFrmBackup::TFrmBackup(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_pages(new QTabWidget(this))
    , m_fileName(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("TFrmBackup"));
    setWindowTitle(QStringLiteral("数据备份及恢复"));
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_fileName->setObjectName(QStringLiteral("FileNameEdit"));
    // A hint, not a text the user must delete before typing.
    m_fileName->setPlaceholderText(QStringLiteral("请输入文件名"));
    m_list->setObjectName(QStringLiteral("ListBox1"));

    auto *backupPage = new QWidget(m_pages);
    auto *backupLayout = new QVBoxLayout(backupPage);
    backupLayout->addWidget(new QLabel(kNote, backupPage));
    auto *backupButtons = new QHBoxLayout;
    QPushButton *backup = button(QStringLiteral("备份"), QStringLiteral("Btnbackup"), backupPage);
    QPushButton *exitBackup = button(QStringLiteral("退出"), QStringLiteral("BtnExitBackup"), backupPage);
    backupButtons->addStretch();
    backupButtons->addWidget(backup);
    backupButtons->addWidget(exitBackup);
    backupLayout->addLayout(backupButtons);
    m_pages->addTab(backupPage, QStringLiteral("备份"));

    auto *restorePage = new QWidget(m_pages);
    auto *restoreLayout = new QVBoxLayout(restorePage);
    restoreLayout->addWidget(new QLabel(kNote, restorePage));
    restoreLayout->addWidget(new QLabel(QStringLiteral("  请输入备份文件内系统管理员密码："), restorePage));
    m_password->setParent(restorePage);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(QStringLiteral("请输入您选择备份文件内系统管理员的密码"));
    restoreLayout->addWidget(m_password);
    auto *restoreButtons = new QHBoxLayout;
    QPushButton *restore = button(QStringLiteral("恢复"), QStringLiteral("BtnRestore"), restorePage);
    QPushButton *exitRestore = button(QStringLiteral("退出"), QStringLiteral("BtnExitRestore"), restorePage);
    restoreButtons->addStretch();
    restoreButtons->addWidget(restore);
    restoreButtons->addWidget(exitRestore);
    restoreLayout->addLayout(restoreButtons);
    m_pages->addTab(restorePage, QStringLiteral("恢复"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    // The name and the list lie outside the tabs, so a file picked on one tab is still chosen
    // after switching to the other.
    layout->addWidget(m_fileName);
    layout->addWidget(m_list, 1);

    connect(backup, &QPushButton::clicked, this, &TFrmBackup::backupClicked);
    connect(restore, &QPushButton::clicked, this, &TFrmBackup::restoreClicked);
    for (QPushButton *exit : {exitBackup, exitRestore})
        connect(exit, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *Item) { m_fileName->setText(Item->text()); });
}

TFrmBackup::~TFrmBackup() = default;

// The names are fetched before the list is cleared, so a request that throws leaves the old list
// in place. The exception goes to the caller.
void TFrmBackup::FillList()
{
    QStringList files;
    LIST_FILES(QStringLiteral("{BACKUP}"), QStringLiteral("*.DAT"), files);
    m_list->clear();
    m_list->addItems(files);
}

// Backup and restore both send the name through here, so a name typed without extension means the
// same file in both. "day1" and "day1.zip" become "day1.DAT", while "day1.dat" stays as typed. The
// first dot counts, not the last: "a.b.dat" becomes "a.DAT".
QString TFrmBackup::BackupFileName(const QString &Text)
{
    const qsizetype dot = Text.indexOf(u'.');
    if (dot < 0)
        return Text + QStringLiteral(".DAT");
    if (Text.mid(dot + 1, 3).toUpper() != QStringLiteral("DAT"))
        return Text.left(dot) + QStringLiteral(".DAT");
    return Text;
}

void TFrmBackup::backupClicked()
{
    try {
        // Item 1 of the module's rights is backup, item 2 restore. The window opens without
        // either, so each handler must check for itself.
        if (!GET_HASQX(Tag(), 1))
            throw Exception(QStringLiteral("对不起，您没有备份数据的权限"));
        const QString name = BackupFileName(m_fileName->text());
        // The match covers the whole name and ignores case, so "DAY1.DAT" is found when the list
        // holds "day1.dat". It looks at the list as last read: a file added on the server since
        // then raises no question here.
        if (!m_list->findItems(name, Qt::MatchFixedString).isEmpty()
            && !AskOkCancel(QStringLiteral("文件已经存在，是否覆盖？"), QuestionIcon::Warning))
            return;
        BACKUP_DATABASE(name);
        ShowMessage(QStringLiteral("备份数据成功!"));
        // Brings the new file into the list, so that a second backup under the same name asks
        // before overwriting.
        FillList();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Goes from the cheapest test to the request itself: the right, the warning, the address of the
// server, then the restore. A cancelled warning returns quietly; a failed step is shown and
// returns too, so the program keeps running.
void TFrmBackup::restoreClicked()
{
    try {
        if (!GET_HASQX(Tag(), 2))
            throw Exception(QStringLiteral("对不起，您没有恢复数据的权限"));
        if (!AskOkCancel(QStringLiteral("郑重说明，此操作有很大的危险性。希望您能在做这个操作之前将此帐套做数据备份。"
                                        "(Ok继续恢复，Cancel取消这次操作)"),
                         QuestionIcon::Warning))
            return;
        // The server checks the peer as well; this spares the user the request.
        if (GetSocketAddress() != QStringLiteral("127.0.0.1"))
            throw Exception(QStringLiteral("对不起，这个恢复数据的命令比较危险，所以不能在非服务器以外的计算机上执行。"
                                           "请在服务器上让系统管理员将客户端连接IP改为127.0.0.1即可才可以使用！"));
        // The password is the administrator's inside the backup file, which may differ from the
        // one in the current database.
        RESTORE_DATABASE(BackupFileName(m_fileName->text()), m_password->text());
        ShowMessage(QStringLiteral("恢复数据成功！"));
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    // Reached only after a successful restore. The main window is closed without its usual
    // question, and the pointer is tested because there may be no main window.
    SetModalResult(mrOk);
    if (TMAINFORM *main = TMAINFORM::Instance())
        main->CloseWithoutQuestion();
}

} // namespace quendix
