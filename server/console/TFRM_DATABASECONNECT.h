#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace quendix {

class ConsolePrompt;

// "设置": the database type and the external server's connection. The
// password is kept scrambled in the settings file and shown only masked.
class TFRM_DATABASECONNECT final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_DATABASECONNECT)

public:
    explicit TFRM_DATABASECONNECT(ConsolePrompt &prompt, QWidget *parent = nullptr);
    ~TFRM_DATABASECONNECT() override;

    void accept() override;

private:
    void layOut();
    bool save();

    ConsolePrompt &m_prompt;
    bool m_fileExists = false;
    QLabel *m_header = nullptr;
    QGroupBox *m_group = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_serverLabel = nullptr;
    QLineEdit *m_server = nullptr;
    QLabel *m_userLabel = nullptr;
    QLineEdit *m_user = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_captionLabel = nullptr;
    QLineEdit *m_caption = nullptr;
    QWidget *m_buttons = nullptr;
};

} // namespace quendix
