#pragma once

#include <QDialog>

class QGridLayout;
class QLineEdit;
class QSpinBox;

namespace quendix {

class ConsolePrompt;

// "服务器参数": the server's folders, port, address and waits. Writes the settings
// file on OK; the server takes them at its next start.
class TFRM_SET final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SET)

public:
    explicit TFRM_SET(ConsolePrompt &prompt, QWidget *parent = nullptr);
    ~TFRM_SET() override;

    bool changed() const { return m_changed; }

    void accept() override;

private:
    QLineEdit *addFolder(int row, const QString &label, const char *editName, const char *buttonName,
                         const QString &title);
    QSpinBox *addNumber(int row, const QString &label, const char *name, const QString &unit);
    bool save();

    ConsolePrompt &m_prompt;
    QLineEdit *m_image = nullptr;
    QLineEdit *m_backup = nullptr;
    QLineEdit *m_data = nullptr;
    QLineEdit *m_temp = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_listen = nullptr;
    QSpinBox *m_networkWait = nullptr;
    QSpinBox *m_connectWait = nullptr;
    QSpinBox *m_statementWait = nullptr;
    QGridLayout *m_grid = nullptr;
    bool m_changed = false;
};

} // namespace quendix
