#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quendix {

// Asks the user for the code of a character and keeps the answers in a list
// file of lines "character code" (hz2py.dat in the user's data folder by
// default), read when the window is made and written back when it goes.
class TfrmHZ2PY final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmHZ2PY)

public:
    explicit TfrmHZ2PY(QString listFile = DefaultListFile(), QWidget *parent = nullptr);
    ~TfrmHZ2PY() override;

    static QString DefaultListFile();

    // The code the list holds for character, if any.
    std::optional<QString> Known(const QString &character) const;
    // Shows the window for character; the first letter of the code entered,
    // nothing when the user skips it.
    std::optional<QString> Ask(const QString &character);

private:
    void confirm();
    void save() const;

    QString m_listFile;
    QHash<QString, QString> m_codes;
    QString m_character;
    QString m_answer;
    QLabel *m_characterLabel;
    QLineEdit *m_code;
    QPushButton *m_ok;
};

} // namespace quendix
