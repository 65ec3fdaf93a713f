#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quendix {

// The non-modal progress and information window. It stays on top and frees
// itself when it is closed; callers keep it in a QPointer, so a window the
// user cancelled reads as none.
class TfrmWaiting final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmWaiting)

public:
    TfrmWaiting(const QString &Caption, const QString &Text, int Min, int Max, bool ShowCancel,
                QWidget *parent = nullptr);

    QProgressBar *Gauge() const { return m_gauge; }
    QLabel *TextLabel() const { return m_label; }
    bool HasCancel() const { return m_hasCancel; }

private:
    QProgressBar *m_gauge;
    QLabel *m_label;
    QPushButton *m_cancel;
    bool m_hasCancel;
};

// Creates and shows the window. An empty Caption gives "信息窗口"; Min = Max
// hides the gauge, else it runs from Min to Max starting at Min. With
// ShowCancel the window is modal and its "&C 终止" button closes it.
TfrmWaiting *ShowWaiting(const QString &Caption, const QString &Text, int Min, int Max, bool ShowCancel);
// False when Window is none (never shown, closed or cancelled). A non-empty
// Text replaces the label. When the gauge's maximum is at least Position:
// with Increment the gauge moves on by one, otherwise to Position if that is
// beyond its value. A window with a cancel button lets pending events run,
// so the button can be pressed.
bool StepWaiting(TfrmWaiting *Window, const QString &Text, int Position, bool Increment);
// Closes and frees the window and clears the reference.
void CloseWaiting(QPointer<TfrmWaiting> &Window);

} // namespace quendix
