/*
 * Shows the server's folders, port, listen address and waits in a fixed-size form and writes them
 * back when OK is pressed. The constructor builds the rows with addFolder and addNumber, loads the
 * stored values, and only then connects the signals that raise m_changed. OK runs accept, which
 * checks the port and the address, lets save create the folders and write the keys, and closes the
 * dialog last. A failed check or a failed save leaves the dialog open with the operator's entries
 * still in it. Reading and writing use the same settings section.
 */
#include "server/console/TFRM_SET.h"

#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "server/commands/ServerListener.h"
#include "server/console/ConsolePrompt.h"
#include "server/ServerSettings.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace quendix {

namespace {

const QString kRestartHint = QStringLiteral("设置完毕之后需要重新启动程序服务器才生效");

// The server reads the temporary folder from this key too: one key for both.
const QString kTempKey = QStringLiteral("TEMP");
// Shared by the load in the constructor and the write in save, so the two cannot drift apart.
const QString kListenKey = QStringLiteral("LISTEN_ADDRESS");

QString serverSetting(const QString &key)
{
    return GetRegValue(key, ServerSettings::Section);
}

// Blanks around the number are allowed. An empty, unreadable or too large value gives the
// fallback: "abc" for the port loads as 2000, and so does "3000000000", which does not fit an int.
// A stored 0 is a valid number and stays 0.
int numberSetting(const QString &key, int fallback)
{
    bool ok = false;
    const int value = serverSetting(key).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

void writeServerSetting(const QString &key, const QString &value)
{
    WriteRegValue(key, ServerSettings::Section, value);
}

// Creates one missing level of folder; throws with the system's reason.
void makeFolder(const QString &folder)
{
    // An empty path is accepted as a setting, and an existing folder needs nothing. A path that
    // names a plain file gets past this test and then fails in mkdir.
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return;
    // mkdir makes just the last level: for /data/a/b with /data/a missing it fails, and save shows
    // the reason to the operator. The process umask still narrows the 0777.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
        throw Exception(QStringLiteral("不能建立文件夹“%1”：%2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

TFRM_SET::TFRM_SET(ConsolePrompt &prompt, QWidget *parent)
    : QDialog(parent)
    , m_prompt(prompt)
{
    setObjectName(QStringLiteral("TFRM_SET"));
    setWindowTitle(QStringLiteral("服务器参数"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *group = new QGroupBox(QStringLiteral("参数"));
    // Must be set before the first addFolder or addNumber call, as both place their widgets into
    // it.
    m_grid = new QGridLayout(group);
    m_image = addFolder(0, QStringLiteral("图片存放路径："), "ED_IMAGE", "SpeedButton1", QStringLiteral("请选择图片存放路径"));
    m_backup = addFolder(1, QStringLiteral("数据备份路径："), "ED_BACKUP", "SpeedButton2", QStringLiteral("请选择数据备份路径"));
    m_data = addFolder(2, QStringLiteral("数据文件路径："), "ED_DATA", "SpeedButton3", QStringLiteral("请选择数据文件路径"));
    m_data->setToolTip(
        QStringLiteral("数据库文件所在的文件夹（空：程序文件夹下的DATA）。改变后，下次启动时数据库移到新的文件夹，"
                       "新文件夹必须是空的，并且和原来的文件夹在同一个磁盘上"));
    m_temp = addFolder(3, QStringLiteral("临时处理数据："), "ED_TEMP", "SpeedButton4", QStringLiteral("请选择临时路径"));
    m_port = addNumber(4, QStringLiteral("系统端口："), "SpinEdit1", QString());
    // Built by hand because this row has no browse button: the edit spans columns 1 and 2, where a
    // folder row has its edit and its button.
    m_listen = new QLineEdit;
    m_listen->setObjectName(QStringLiteral("ED_LISTEN"));
    m_listen->setPlaceholderText(QStringLiteral("所有地址"));
    m_listen->setToolTip(QStringLiteral("客户端连接服务器用的本机IP地址（空：本机所有地址）。") + kRestartHint);
    m_grid->addWidget(new QLabel(QStringLiteral("监听地址：")), 5, 0);
    m_grid->addWidget(m_listen, 5, 1, 1, 2);
    m_networkWait = addNumber(6, QStringLiteral("网络数据包接收等待时间："), "SpinEdit3", QStringLiteral("秒"));
    m_connectWait = addNumber(7, QStringLiteral("数据库连接等待时间："), "SpinEdit4", QStringLiteral("秒"));
    m_statementWait = addNumber(8, QStringLiteral("数据库SQL语句执行等待时间："), "SpinEdit5", QStringLiteral("秒"));
    layout->addWidget(group);

    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("确认"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFRM_SET::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFRM_SET::reject);

    // Loading has to stay ahead of the connects below, since setText and setValue emit the very
    // signals that raise m_changed.
    m_image->setText(serverSetting(QStringLiteral("IMAGE")));
    m_backup->setText(serverSetting(QStringLiteral("BACKUP")));
    m_data->setText(serverSetting(QStringLiteral("DATABASE_PATH")));
    m_temp->setText(serverSetting(kTempKey));
    m_port->setValue(numberSetting(QStringLiteral("端口"), 2000));
    m_listen->setText(serverSetting(kListenKey).trimmed());
    // A negative stored wait becomes 0 here, because the range of the wait boxes starts at 0.
    m_networkWait->setValue(numberSetting(QStringLiteral("网络超时时间"), 10));
    m_connectWait->setValue(numberSetting(QStringLiteral("数据库连接等待时间"), 300));
    m_statementWait->setValue(numberSetting(QStringLiteral("数据库SQL语句执行等待时间"), 1800));

    // Only what the operator changes after loading counts as a change.
    for (QLineEdit *edit : {m_image, m_backup, m_data, m_temp, m_listen})
        connect(edit, &QLineEdit::textChanged, this, [this] { m_changed = true; });
    // The flag is only ever raised: typing a new value and then the old one back still counts as a
    // change.
    for (QSpinBox *spin : {m_port, m_networkWait, m_connectWait, m_statementWait})
        connect(spin, &QSpinBox::valueChanged, this, [this] { m_changed = true; });
}

TFRM_SET::~TFRM_SET() = default;

// The widgets are created without a parent; adding them to m_grid hands them to the group box,
// which deletes them later. The caller keeps the returned edit for loading and saving.
QLineEdit *TFRM_SET::addFolder(int row, const QString &label, const char *editName, const char *buttonName,
                               const QString &title)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(editName));
    edit->setMinimumWidth(240);
    auto *browse = new QToolButton;
    browse->setObjectName(QString::fromLatin1(buttonName));
    browse->setText(QStringLiteral("..."));
    // edit and title are captured by value because the click comes after this function has
    // returned.
    connect(browse, &QToolButton::clicked, this, [this, edit, title] {
        const QString folder = m_prompt.chooseFolder(this, title, edit->text());
        // An empty answer leaves the path as it was.
        if (!folder.isEmpty())
            edit->setText(folder);
    });
    m_grid->addWidget(new QLabel(label), row, 0);
    m_grid->addWidget(edit, row, 1);
    m_grid->addWidget(browse, row, 2);
    return edit;
}

// The unit decides two things: whether a label follows the box, and whether the range starts at 0
// or covers the whole int range.
QSpinBox *TFRM_SET::addNumber(int row, const QString &label, const char *name, const QString &unit)
{
    auto *spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    // Waits cannot be negative; the port is checked on OK so that a bad
    // value from the file is shown, not silently clamped.
    spin->setRange(unit.isEmpty() ? INT_MIN : 0, INT_MAX);
    spin->setToolTip(kRestartHint);
    auto *line = new QHBoxLayout;
    line->addWidget(spin);
    if (!unit.isEmpty())
        line->addWidget(new QLabel(unit));
    line->addStretch();
    m_grid->addWidget(new QLabel(label), row, 0);
    m_grid->addLayout(line, row, 1, 1, 2);
    return spin;
}

void TFRM_SET::accept()
{
    // 0 and 65536 are refused, 1 and 65535 pass. Nothing has been written yet at this point.
    if (m_port->value() < 1 || m_port->value() > 65535) {
        m_prompt.tell(this, QStringLiteral("系统端口必须在 1 到 65535 之间"), ConsolePrompt::Icon::Warning);
        m_port->setFocus();
        return;
    }
    if (!ServerListener::IsListenAddress(m_listen->text())) {
        m_prompt.tell(this, QStringLiteral("监听地址必须是本机的一个IP地址，空着表示本机所有地址"),
                      ConsolePrompt::Icon::Warning);
        m_listen->setFocus();
        return;
    }
    if (!save())
        return;
    // Told only once save has succeeded. OK with nothing changed still writes the keys, but closes
    // without this message.
    if (m_changed)
        m_prompt.tell(this, QStringLiteral("参数改变后需要重新启动计算机才能生效！"), ConsolePrompt::Icon::Information);
    QDialog::accept();
}

bool TFRM_SET::save()
{
    try {
        const std::pair<QString, QLineEdit *> folders[] = {
            {QStringLiteral("IMAGE"), m_image},
            {QStringLiteral("BACKUP"), m_backup},
            {QStringLiteral("DATABASE_PATH"), m_data},
            {kTempKey, m_temp},
        };
        // Each folder is made before its key is written, so a folder that cannot be created is not
        // stored. The exception ends the loop: if the third folder fails, the first two keys have
        // already been written, while the rest and the numbers have not.
        for (const auto &[key, edit] : folders) {
            const QString folder = edit->text().trimmed();
            makeFolder(folder);
            writeServerSetting(key, folder);
        }
        writeServerSetting(QStringLiteral("端口"), QString::number(m_port->value()));
        writeServerSetting(kListenKey, m_listen->text().trimmed());
        writeServerSetting(QStringLiteral("网络超时时间"), QString::number(m_networkWait->value()));
        writeServerSetting(QStringLiteral("数据库连接等待时间"), QString::number(m_connectWait->value()));
        writeServerSetting(QStringLiteral("数据库SQL语句执行等待时间"), QString::number(m_statementWait->value()));
    } catch (const Exception &e) {
        m_prompt.tell(this, e.message(), ConsolePrompt::Icon::Critical);
        return false;
    }
    return true;
}

} // namespace quendix
