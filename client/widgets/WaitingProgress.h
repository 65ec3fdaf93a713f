#pragma once

#include "client/widgets/TfrmWaiting.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace quendix {

// The progress window as a callback for work that runs on the GUI thread
// (the transport's progress texts, long loops): the first text opens the
// window, later ones replace its text, and each call lets the windows paint
// while user input and timers wait, so no window is re-entered by a click, a
// key press or a timer's slot in the middle of a request.
class WaitingProgress final
{
public:
    explicit WaitingProgress(QString Caption = QStringLiteral("提示"));
    ~WaitingProgress();
    WaitingProgress(const WaitingProgress &) = delete;
    WaitingProgress &operator=(const WaitingProgress &) = delete;

    // Shows Text (opening the window when it is not open).
    void Show(const QString &Text);
    // A slow reply: a "下载数据" window with a gauge of the bytes received.
    void Download(qint64 TotalBytes, qint64 ReceivedBytes);
    void Close();
    bool IsOpen() const { return !m_window.isNull(); }
    TfrmWaiting *Window() const { return m_window; }

    // Callbacks bound to this object; they must not outlive it.
    std::function<void(const QString &)> TextCallback();
    std::function<void(qint64, qint64)> DownloadCallback();
    std::function<void()> CloseCallback();

private:
    QString m_caption;
    void letPaint();

    QPointer<TfrmWaiting> m_window;
    bool m_downloading = false;
    qint64 m_scale = 1;
};

} // namespace quendix
