#pragma once

#include <QDialog>

class QLineEdit;

namespace quendix {

class ConsolePrompt;

// "创建帐套": asked at the first start, when no company database exists yet.
// Takes the first administrator's password; the server creates the database
// and stores only the password's hash.
class TFRM_CREATEDATABASE final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_CREATEDATABASE)

public:
    explicit TFRM_CREATEDATABASE(ConsolePrompt &prompt, QWidget *parent = nullptr);
    ~TFRM_CREATEDATABASE() override;

    // The password entered, valid once the dialog was accepted.
    QString password() const;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The reason the password is refused, "" when it is acceptable.
    QString refusal() const;

    ConsolePrompt &m_prompt;
    QLineEdit *m_password1 = nullptr;
    QLineEdit *m_password2 = nullptr;
};

} // namespace quendix
