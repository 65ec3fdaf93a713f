/*
 * Asks for a new password twice, and where needed for an existing one, then has the server change
 * it. The new entries are checked locally first; CHANGE_PASSWORD reports failure by an exception,
 * which keeps the window open for another try. The dialog ends with mrOk only after that call has
 * returned, and NewPassword() then reads the text still held in the box.
 */
#include "client/shell/TFRM_SETPASS.h"

#include "client/core/ServerRequests.h"
#include "client/widgets/PromptService.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

QLineEdit *passwordBox(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    // Lies above the limit of 20 in confirm(), so an overlong password is refused with a message;
    // a limit of 20 here would silently cut it.
    e->setMaxLength(64);
    return e;
}

} // namespace

TFRM_SETPASS::TFRM_SETPASS(const TCustomQovFormClass &FormClass, int UserId, const QString &UserName,
                           const QString &OldPasswordLabel, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_userId(UserId)
{
    setObjectName(QStringLiteral("TFRM_SETPASS"));
    setWindowTitle(QStringLiteral("更改\"") + UserName + QStringLiteral("\"口令"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    m_old = passwordBox(this, "edOldPass");
    m_new = passwordBox(this, "edNewPass");
    m_confirm = passwordBox(this, "edConfirmPass");
    // The old-password box exists in both cases, as confirm() reads it and asks whether it is
    // hidden; left out, it merely supplies an empty text.
    const bool askOld = !OldPasswordLabel.isEmpty();
    if (askOld)
        form->addRow(OldPasswordLabel, m_old);
    else
        m_old->hide();
    form->addRow(QStringLiteral("新  口  令："), m_new);
    form->addRow(QStringLiteral("新口令确认："), m_confirm);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("确认"), this);
    m_ok->setObjectName(QStringLiteral("btOk"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Return leads from box to box, and in the last one it confirms.
    connect(m_old, &QLineEdit::returnPressed, m_new, [this] { m_new->setFocus(); });
    connect(m_new, &QLineEdit::returnPressed, m_confirm, [this] { m_confirm->setFocus(); });
    connect(m_confirm, &QLineEdit::returnPressed, m_ok, [this] { m_ok->click(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    (askOld ? m_old : m_new)->setFocus();
}

TFRM_SETPASS::~TFRM_SETPASS() = default;

QString TFRM_SETPASS::NewPassword() const
{
    return m_new->text();
}

void TFRM_SETPASS::refuse(const QString &Text)
{
    m_new->setFocus();
    ShowError(Text);
}

void TFRM_SETPASS::confirm()
{
    // Equality comes before length, so two differing entries get that message even if both are too
    // short. Lengths 4 to 20 pass, both ends included.
    const QString password = m_new->text();
    if (password != m_confirm->text())
        return refuse(QStringLiteral("您输入的新口令和新口令确认必须一致！"));
    if (password.size() < 4)
        return refuse(QStringLiteral("对不起，您输入的密码不能少于4位"));
    if (password.size() > 20)
        return refuse(QStringLiteral("对不起，您输入的密码不能大于20位"));
    try {
        CHANGE_PASSWORD(m_userId, m_old->text(), password);
    } catch (const std::exception &e) {
        // A wrong old password or a refusal of the server: nothing changed.
        ShowApplicationException(e);
        (m_old->isHidden() ? m_new : m_old)->setFocus();
        // No modal result is set, so the entries stay for correction.
        return;
    }
    SetModalResult(mrOk);
}

} // namespace quendix
