#pragma once

#include "client/widgets/TCustomQovForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quendix {

// Sets a user's password (module 73). The server checks the old password:
// the user's own for his own password, the administrator's own when the
// administrator sets another user's. The old-password box is left out only
// for a user who has no password yet (the login's first-password path).
class TFRM_SETPASS final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SETPASS)

public:
    // OldPasswordLabel names the password the server checks; empty leaves
    // the box out.
    TFRM_SETPASS(const TCustomQovFormClass &FormClass, int UserId, const QString &UserName,
                 const QString &OldPasswordLabel, QWidget *parent = nullptr);
    ~TFRM_SETPASS() override;

    int UserId() const { return m_userId; }
    // The password stored by the last successful "确认".
    QString NewPassword() const;

private:
    void confirm();
    // Shows Text and puts the focus into the new-password box.
    void refuse(const QString &Text);

    int m_userId;
    QLineEdit *m_old = nullptr;
    QLineEdit *m_new = nullptr;
    QLineEdit *m_confirm = nullptr;
    QPushButton *m_ok = nullptr;
};

} // namespace quendix
