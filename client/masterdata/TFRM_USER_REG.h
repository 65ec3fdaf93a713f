#pragma once

#include <QDialog>

class QLineEdit;

namespace quendix {

// One operation authorised by another user: he types his number and
// password; the server checks the password, this window the right.
class TFRM_USER_REG final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_USER_REG)

public:
    TFRM_USER_REG(const QString &Caption, int FunctionId, int RightNo, QWidget *parent = nullptr);
    ~TFRM_USER_REG() override;

    // The authorising user once the window closed with OK.
    int UserId() const { return m_userId; }

private:
    void confirm();

    int m_functionId;
    int m_rightNo;
    int m_userId = 0;
    QLineEdit *m_user;
    QLineEdit *m_password;
};

// Shows the window with Caption; true and UserId := the authorising user
// when a user holding item RightNo of module FunctionId (user 1 holds all)
// confirmed with his password.
bool AuthorizeUser(const QString &Caption, int FunctionId, int RightNo, int &UserId);

} // namespace quendix
