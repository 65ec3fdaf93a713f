#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;

namespace quendix {

class ConsolePrompt;

// "创建帐套": asked at the first start, when no company database exists yet.
// Takes the first administrator's password and has the server create the
// database with it (storing only the password's hash); a failed creation is
// shown and the dialog stays open for another try or a cancel.
class TFRM_CREATEDATABASE final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_CREATEDATABASE)

public:
    // Creates the database with the password; throws when it fails.
    using Create = std::function<void(const QString &password)>;

    TFRM_CREATEDATABASE(ConsolePrompt &prompt, Create create, QWidget *parent = nullptr);
    ~TFRM_CREATEDATABASE() override;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The reason the password is refused, "" when it is acceptable.
    QString refusal() const;

    ConsolePrompt &m_prompt;
    Create m_create;
    QLineEdit *m_password1 = nullptr;
    QLineEdit *m_password2 = nullptr;
};

} // namespace quendix
