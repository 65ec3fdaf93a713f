#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace quendix {

class TFRM_MEMO;

// The login dialog: the server's address and port (kept in the settings
// file), the server test, the logon with user number and password (the
// server checks both), the version checks and the session values of the
// logged-on user. Three wrong tries end it with cancel.
class TPasswordDlg final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPasswordDlg)

public:
    explicit TPasswordDlg(QWidget *parent = nullptr);

    // 1 logged in; -1 stopped without an error (update or upgrade chosen or
    // refused); -3 wrong user number or password. Every other failure
    // throws with the failing step's message.
    int Login(int UserId, const QString &Password);
    // Fills a text window with four reachability tests of the server.
    void RunPingTest(TFRM_MEMO &Window);

    int TriesLeft() const { return m_triesLeft; }

    // The server address in use: "本地" means 127.0.0.1.
    QString HostText() const;

    void OkClicked();

private:
    void addressChanged(const QString &Text);
    void portChanged(int Port);
    void localToggled(bool On);
    void editAddressList();
    void testServer();
    void programUpdate();
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void loadSessionValues(int UserId, const QString &Password);

    QComboBox *m_address;
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_config;
    QCheckBox *m_local;
    QWidget *m_panel;
    QLabel *m_status;
    QPushButton *m_ok;
    QPushButton *m_ignore;
    int m_triesLeft = 3;
    bool m_filling = false;
};

// Shows the login dialog modally; true when it closed with OK (the
// connection then stays open for the session).
bool ShowLoginDialog();

} // namespace quendix
