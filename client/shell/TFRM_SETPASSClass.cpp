#include "client/shell/TFRM_SETPASSClass.h"

#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFRM_SETPASS.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace quendix {

QString TFRM_SETPASSClass::GetDescription() const
{
    return QStringLiteral("更改口令");
}

int TFRM_SETPASSClass::GetModuleId() const
{
    return 73;
}

bool TFRM_SETPASSClass::Execute(const QStringList &Params) const
{
    const SessionValues session = Session();
    int user = session.PUB_UserId;
    for (const QString &p : Params) {
        const qsizetype eq = p.indexOf(u'=');
        if (eq > 0 && p.left(eq).trimmed().compare(QStringLiteral("UserId"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            user = p.mid(eq + 1).trimmed().toInt(&ok);
            if (!ok)
                throw Exception(QStringLiteral("参数UserId不是用户编号：") + p.mid(eq + 1));
        }
    }
    const bool own = user == session.PUB_UserId;
    if (!own && !MaySetOthersPassword())
        throw Exception(QStringLiteral("对不起，只有系统管理员才能更改其他用户的口令"));
    const std::vector<Variant> key{Variant(user)};
    if (!GETVALUE_IS(QStringLiteral("USERS"), QStringLiteral("USERID"), key))
        throw Exception(QStringLiteral("用户%1不存在").arg(user));
    const QString name = GETVALUE(QStringLiteral("USERS"), QStringLiteral("NBR"), QStringLiteral("USERID"), key).toString();

    // Only a user without a password yet sets his first one without the old;
    // for another user's password the caller confirms with his own.
    QString oldLabel;
    if (!own)
        oldLabel = session.PUB_UserId == 1 ? QStringLiteral("管理员口令：") : QStringLiteral("您的口令：");
    else if (session.PUB_HasPassword)
        oldLabel = QStringLiteral("原  口  令：");
    TFRM_SETPASS window(*this, user, name, oldLabel);
    // Over the window it was opened from, in its middle; at the first
    // login no window is active (the splash never is): in the screen's.
    window.adjustSize();
    QRect frame = window.frameGeometry();
    if (QWidget *over = QApplication::activeWindow())
        frame.moveCenter(over->frameGeometry().center());
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
    if (window.ShowModal() != mrOk)
        return false;
    if (own) {
        CurrentTransport().setCredentials(user, window.NewPassword());
        UpdateSession([](SessionValues &s) { s.PUB_HasPassword = true; });
    }
    return true;
}

bool TFRM_SETPASSClass::MaySetOthersPassword()
{
    // Right 6 of the staff window (181) is the right to set staff passwords.
    return Session().PUB_UserId == 1 || GET_HASQX(181, 6);
}

const TFRM_SETPASSClass &TFRM_SETPASSClass::Instance()
{
    static const TFRM_SETPASSClass c;
    return c;
}

} // namespace quendix
