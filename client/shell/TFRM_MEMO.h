#pragma once

#include <QDialog>

class QAction;
class QPlainTextEdit;
class QPushButton;

namespace quendix {

// The text window: shows or edits a block of text, loads it from and saves
// it to text files. The login's server test reuses it with its own button.
class TFRM_MEMO final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_MEMO)

public:
    explicit TFRM_MEMO(QWidget *parent = nullptr);

    QPlainTextEdit *Memo() const { return m_memo; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *CancelButton() const { return m_cancel; }
    // Hides both file items of the context menu.
    void HideFileItems();

    void LoadTextFile();
    void SaveTextFile();

private:
    QPlainTextEdit *m_memo;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QAction *m_load;
    QAction *m_save;
};

// Shows Text (editable or not) modally; true and Text replaced when the
// window closed with "确定".
bool ShowMemo(QString &Text, bool Editable, QWidget *parent = nullptr);

} // namespace quendix
