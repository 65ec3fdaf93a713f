/*
 * Edits the database connection settings kept in the settings file. The constructor builds the
 * controls, fills them from the file or from defaults, and calls layOut(), which runs again
 * whenever the type changes. OK goes through accept() to save(), which scrambles the password and
 * writes the fields back; a failed save keeps the dialog open. Whether the file existed at
 * construction decides both steps: without it the defaults are shown and OK closes without
 * writing.
 */
#include "server/console/TFRM_DATABASECONNECT.h"

#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextScrambler.h"
#include "server/console/ConsolePrompt.h"
#include "server/db/DbConnection.h"
#include "server/ServerSettings.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quendix {

namespace {

constexpr int kWidth = 330;
constexpr int kFieldLeft = 92;
constexpr int kFieldWidth = 210;
constexpr int kFieldHeight = 21;
constexpr int kLabelHeight = 16;
constexpr int kGroupTop = 30;

// An empty value counts as missing: a blank SERVERNAME shows as "." the next time the dialog
// loads.
QString setting(const char *key, const QString &fallback)
{
    const QString value = GetRegValue(QString::fromUtf8(key), ServerSettings::Section);
    return value.isEmpty() ? fallback : value;
}

void writeSetting(const char *key, const QString &value)
{
    WriteRegValue(QString::fromUtf8(key), ServerSettings::Section, value);
}

} // namespace

TFRM_DATABASECONNECT::TFRM_DATABASECONNECT(ConsolePrompt &prompt, QWidget *parent)
    : QDialog(parent)
    , m_prompt(prompt)
    , m_fileExists(QFileInfo::exists(SettingsFilePath()))
{
    setObjectName(QStringLiteral("TFRM_DATABASECONNECT"));
    setWindowTitle(QStringLiteral("设置"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_header = new QLabel(QStringLiteral("数据库连接设置"), this);
    m_header->setObjectName(QStringLiteral("HeaderLabel"));
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_header->setGeometry(10, 6, kWidth - 20, 20);

    m_group = new QGroupBox(QStringLiteral("参数选择"), this);
    m_group->setObjectName(QStringLiteral("GroupBox1"));
    // Takes widgets created without a parent into the group box, which then owns them and is the
    // origin of their coordinates.
    auto field = [this](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        w->setParent(m_group);
        return w;
    };
    auto label = [this](const QString &text, const char *name) {
        auto *l = new QLabel(text, m_group);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    label(QStringLiteral("类      型："), "Label1")->setGeometry(12, 24, kFieldLeft - 12, kLabelHeight);
    m_type = new QComboBox;
    field(m_type, "ComboBox1");
    m_type->addItems({DbTypePrivate(), DbTypeExternal()});
    m_type->setGeometry(kFieldLeft, 16, kFieldWidth, kFieldHeight);
    m_serverLabel = label(QStringLiteral("服务 器 名："), "Label5");
    m_server = new QLineEdit;
    field(m_server, "Edit5");
    m_userLabel = label(QStringLiteral("数据库用户："), "Label2");
    m_user = new QLineEdit;
    field(m_user, "Edit1");
    m_passwordLabel = label(QStringLiteral("数据库口令："), "Label3");
    m_password = new QLineEdit;
    field(m_password, "Edit2");
    m_password->setEchoMode(QLineEdit::Password);
    m_captionLabel = label(QStringLiteral("描      述："), "Label4");
    m_caption = new QLineEdit;
    field(m_caption, "Edit4");
    // Rows are 24 pixels apart, and a label sits 8 below the top of its field, so the server row
    // has its field at 40 and its label at 48.
    const int tops[] = {40, 64, 88};
    QLabel *labels[] = {m_serverLabel, m_userLabel, m_passwordLabel};
    QLineEdit *edits[] = {m_server, m_user, m_password};
    for (int i = 0; i < 3; ++i) {
        edits[i]->setGeometry(kFieldLeft, tops[i], kFieldWidth, kFieldHeight);
        labels[i]->setGeometry(12, tops[i] + 8, kFieldLeft - 12, kLabelHeight);
    }

    m_buttons = new QWidget(this);
    auto *buttonsLayout = new QHBoxLayout(m_buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->addStretch();
    auto *ok = new QPushButton(QStringLiteral("确认"));
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttonsLayout->addWidget(ok);
    buttonsLayout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &TFRM_DATABASECONNECT::accept);
    connect(cancel, &QPushButton::clicked, this, &TFRM_DATABASECONNECT::reject);

    if (m_fileExists) {
        // The combo box is not editable, so a stored type that matches neither entry leaves the
        // first one, DbTypePrivate(), selected.
        m_type->setCurrentText(setting("DATABASE_TYPE", DbTypePrivate()));
        m_server->setText(setting("SERVERNAME", QStringLiteral(".")));
        m_user->setText(setting("SERVERUSERNAME", QStringLiteral("SA")));
        // Stored scrambled; the final false reverses what save() does with true. An empty value
        // skips the call and leaves the field blank.
        const QString scrambled = setting("SERVERUSERPASS", QString());
        m_password->setText(scrambled.isEmpty() ? QString()
                                                : ScrambleText(scrambled, ServerSettings::passwordKey(), false));
        m_caption->setText(setting("CAPTION", QString()));
    } else {
        m_type->setCurrentText(DbTypePrivate());
        m_server->setText(QStringLiteral("."));
        m_user->setText(QStringLiteral("SA"));
        m_caption->setText(QStringLiteral("新的数据库"));
    }
    // Connected only after loading, so filling the combo box does not trigger a layout; the direct
    // call below does the first one.
    connect(m_type, &QComboBox::currentIndexChanged, this, &TFRM_DATABASECONNECT::layOut);
    layOut();
}

TFRM_DATABASECONNECT::~TFRM_DATABASECONNECT() = default;

void TFRM_DATABASECONNECT::layOut()
{
    // Server, user and password are shown for the external type only. Hidden fields keep their
    // text, and save() writes them for either type.
    const bool external = m_type->currentText() == DbTypeExternal();
    for (QWidget *w : std::initializer_list<QWidget *>{m_serverLabel, m_server, m_userLabel, m_user,
                                                         m_passwordLabel, m_password})
        w->setVisible(external);
    // With the three rows hidden the caption moves up into the server's place at 40; otherwise it
    // follows the password row, 88 + 24 = 112.
    const int captionTop = external ? 112 : 40;
    const int labelTop = external ? 120 : 48;
    m_caption->setGeometry(kFieldLeft, captionTop, kFieldWidth, kFieldHeight);
    m_captionLabel->setGeometry(12, labelTop, kFieldLeft - 12, kLabelHeight);
    const int height = external ? 265 : 185;
    // Leaves 12 pixels under the caption: 112 + 21 + 12 = 145 high for the external type, 40 + 21
    // + 12 = 73 for the private one.
    m_group->setGeometry(10, kGroupTop, kWidth - 20, captionTop + kFieldHeight + 12);
    // The 28-pixel strip ends 10 above the bottom edge: at height 265 it spans 227 to 255.
    m_buttons->setGeometry(10, height - 38, kWidth - 20, 28);
    setFixedSize(kWidth, height);
}

void TFRM_DATABASECONNECT::accept()
{
    if (m_fileExists && !save())
        return;
    QDialog::accept();
}

bool TFRM_DATABASECONNECT::save()
{
    QString scrambled;
    try {
        // Scrambled before anything is written, so a password that is refused leaves the file
        // untouched. It is passed untrimmed, unlike the other text fields.
        scrambled = ScrambleText(m_password->text(), ServerSettings::passwordKey(), true);
    } catch (const Exception &) {
        m_prompt.tell(this, QStringLiteral("数据库口令只能使用西文字符"), ConsolePrompt::Icon::Warning);
        m_password->setFocus();
        return false;
    }
    try {
        // The file now holds a recoverable secret: owner only.
        SetSettingsFilePrivate(true);
        writeSetting("DATABASE_TYPE", m_type->currentText());
        writeSetting("SERVERNAME", m_server->text().trimmed());
        writeSetting("SERVERUSERNAME", m_user->text().trimmed());
        writeSetting("SERVERUSERPASS", scrambled);
        writeSetting("CAPTION", m_caption->text().trimmed());
    } catch (const Exception &e) {
        m_prompt.tell(this, e.message(), ConsolePrompt::Icon::Critical);
        return false;
    }
    return true;
}

} // namespace quendix
