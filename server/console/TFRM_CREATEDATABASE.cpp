/*
 * Asks for the administrator's password twice and runs the supplied creation callback with it. The
 * create button, also triggered by Enter, leads to accept(), which lets refusal() check the
 * fields, calls m_create on the same thread and closes the dialog only when that returns normally.
 * The read-only database name and account are for display; only the password reaches the callback.
 */
#include "server/console/TFRM_CREATEDATABASE.h"

#include "server/console/ConsolePrompt.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace quendix {

namespace {

// Both limits are inclusive and count UTF-16 units, as QString::size() does: 4 and 20 pass, 3 and
// 21 are refused.
constexpr int kMinLength = 4;
constexpr int kMaxLength = 20;

QLineEdit *readOnlyField(const QString &text, const char *name)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}

QLineEdit *passwordField(const char *name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TFRM_CREATEDATABASE::TFRM_CREATEDATABASE(ConsolePrompt &prompt, Create create, QWidget *parent)
    : QDialog(parent)
    , m_prompt(prompt)
    , m_create(std::move(create))
{
    setObjectName(QStringLiteral("TFRM_CREATEDATABASE"));
    setWindowTitle(QStringLiteral("创建帐套"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("数据库名称："), readOnlyField(QStringLiteral("QOV_JXC"), "ED_DATABASE"));
    form->addRow(QStringLiteral("系统管理员帐号："), readOnlyField(QStringLiteral("1"), "ED_USERID"));
    m_password1 = passwordField("ED_PASSWORD1");
    m_password2 = passwordField("ED_PASSWORD2");
    form->addRow(QStringLiteral("系统管理员初始密码："), m_password1);
    form->addRow(QStringLiteral("再次输入管理员密码："), m_password2);

    auto *note = new QLabel(QStringLiteral("  由于您是初次使用本系统，所以系统会先创建默认的使用帐套。"));
    note->setObjectName(QStringLiteral("LB_NOTE"));
    note->setWordWrap(true);

    auto *createButton = new QPushButton(QStringLiteral("创建"));
    createButton->setObjectName(QStringLiteral("BitBtn1"));
    createButton->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    connect(createButton, &QPushButton::clicked, this, &TFRM_CREATEDATABASE::accept);
    connect(cancel, &QPushButton::clicked, this, &TFRM_CREATEDATABASE::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(createButton);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);
    // The dialog keeps the layout's size hint, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_password1->setFocus();
}

TFRM_CREATEDATABASE::~TFRM_CREATEDATABASE() = default;

QString TFRM_CREATEDATABASE::refusal() const
{
    const QString password = m_password1->text();
    // The first failing test decides the message, so two different entries are reported as a
    // mismatch even if both are too short.
    if (password != m_password2->text())
        return QStringLiteral("对不起，您输入的系统管理员密码两次不一致");
    // Trimmed for this test only: five spaces count as empty, while " ab " passes as four
    // characters and is handed on with its spaces.
    if (password.trimmed().isEmpty())
        return QStringLiteral("对不起，系统管理员密码不能为空");
    if (password.size() > kMaxLength)
        return QStringLiteral("对不起，您输入的密码不能大于20位");
    if (password.size() < kMinLength)
        return QStringLiteral("对不起，您输入的密码不能小于4位");
    return QString();
}

void TFRM_CREATEDATABASE::accept()
{
    const QString reason = refusal();
    if (!reason.isEmpty()) {
        m_prompt.tell(this, reason, ConsolePrompt::Icon::Warning);
        m_password1->setFocus();
        return;
    }
    try {
        m_create(m_password1->text());
    } catch (const std::exception &e) {
        // The system's exceptions carry their message as UTF-8.
        m_prompt.tell(this, QString::fromUtf8(e.what()), ConsolePrompt::Icon::Critical);
        // Both fields keep their text, so the operator can retry without typing the password
        // again.
        return;
    }
    QDialog::accept();
}

void TFRM_CREATEDATABASE::showEvent(QShowEvent *event)
{
    // Centred on the screen: at the first start the console may still be
    // hidden behind its tray icon.
    if (QScreen *s = screen()) {
        // Must run before the base handler: move() marks the dialog as placed, and
        // QDialog::showEvent() then skips its own centring over the parent.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

} // namespace quendix
