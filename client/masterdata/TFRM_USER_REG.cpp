/*
 * Lets one operation pass on the word of a second user, who types his number and password into a
 * small modal window. confirm() tests in a fixed order: the form of the number, the password at
 * the server, whether the user has left, and last his right to the operation. The first test that
 * fails throws, the message is shown in confirm() itself, and the window stays open for another
 * try. AuthorizeUser hands out the number only after all of them have passed.
 */
#include "client/masterdata/TFRM_USER_REG.h"

#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/widgets/DialogButtons.h"
#include "client/widgets/PromptService.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quendix {

namespace {

const QString kWrongUser = QStringLiteral("对不起，您输入的帐号或密码不正确");
const QString kNoRight = QStringLiteral("您输入的这个帐号也没有此权限");

} // namespace

TFRM_USER_REG::TFRM_USER_REG(const QString &Caption, int FunctionId, int RightNo, QWidget *parent)
    : QDialog(parent)
    , m_functionId(FunctionId)
    , m_rightNo(RightNo)
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("TFRM_USER_REG"));
    setWindowTitle(Caption.isEmpty() ? QStringLiteral("授权") : Caption);
    m_user->setObjectName(QStringLiteral("edUserId"));
    // The filter is wider than a valid number: "1.5" or "-" can be typed here and is turned down
    // only by toInt in confirm().
    m_user->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.\\-]*")), m_user));
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(64);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("帐号："), m_user);
    form->addRow(QStringLiteral("口令："), m_password);
    const ConfirmButtons buttons = MakeConfirmButtons(*this, QStringLiteral("btOk"), QStringLiteral("btCancel"));
    QPushButton *ok = buttons.ok;
    // An auto-default button in a QDialog is pressed by Return. Return in the number field would
    // then confirm the window instead of moving on to the password.
    ok->setAutoDefault(false);
    buttons.cancel->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons.row);

    connect(m_user, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &TFRM_USER_REG::confirm);
    connect(ok, &QPushButton::clicked, this, &TFRM_USER_REG::confirm);
}

TFRM_USER_REG::~TFRM_USER_REG() = default;

void TFRM_USER_REG::confirm()
{
    try {
        const QString typed = m_user->text().trimmed();
        bool ok = false;
        const int user = typed.toInt(&ok);
        // toInt also fails on empty text and on numbers beyond the int range, such as 3000000000,
        // so both end here with the message about the number.
        if (!IsNumeric(typed) || !ok)
            throw Exception(QStringLiteral("对不起，您输入的帐号不正确"));
        // The server compares the password; an unknown number and a wrong
        // password get the same answer.
        bool left = false;
        try {
            left = CHECK_PASSWORD(user, m_password->text());
        } catch (const QOV_SERVEREngineError &e) {
            // Only the refused login becomes the "wrong user" message; every other server error
            // goes on unchanged, so a broken connection does not look like a mistyped password.
            if (e.ErrorCode() != ERR_SECURITY_CHECK)
                throw;
            m_user->setFocus();
            throw Exception(kWrongUser);
        }
        // A user who has left vouches for nothing any more.
        if (left)
            throw Exception(kNoRight);
        // Only his own rows count, not rights inherited through RIGHTNO.
        if (user != 1
            && !GETVALUE_IS(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID;ID;ITEM_ID"),
                            {Variant(user), Variant(m_functionId), Variant(m_rightNo)}))
            throw Exception(kNoRight);
        // Set only after the last check, so UserId() stays 0 until a confirmation succeeds.
        m_userId = user;
        accept();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// UserId is written only when the result is true; after a cancel the caller's variable keeps its
// old value.
bool AuthorizeUser(const QString &Caption, int FunctionId, int RightNo, int &UserId)
{
    TFRM_USER_REG window(Caption, FunctionId, RightNo, QApplication::activeWindow());
    if (window.exec() != QDialog::Accepted)
        return false;
    UserId = window.UserId();
    return true;
}

} // namespace quendix
