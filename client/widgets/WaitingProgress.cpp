#include "client/widgets/WaitingProgress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>

#include <limits>

namespace quendix {

namespace {

// Nested calls (a timer that runs while we process events and reports
// progress itself) update the text but do not process events again.
int g_depth = 0;

// While the window paints, timers of the GUI thread wait: a timer's slot
// could start a request of its own in the middle of this one. A timer whose
// event is held back stays active and fires again once the work is over, so
// what it does is put off, never dropped.
class TimerHold final : public QObject
{
public:
    TimerHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerHold() override { QCoreApplication::instance()->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(TimerHold)

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }
};

} // namespace

WaitingProgress::WaitingProgress(QString Caption)
    : m_caption(std::move(Caption))
{
}

WaitingProgress::~WaitingProgress()
{
    Close();
}

void WaitingProgress::Show(const QString &Text)
{
    if (m_window && m_downloading)
        Close();
    if (m_window) {
        StepWaiting(m_window, Text, 1, false);
    } else {
        m_window = ShowWaiting(m_caption, Text, 0, 0, false);
        m_downloading = false;
    }
    letPaint();
}

void WaitingProgress::Download(qint64 TotalBytes, qint64 ReceivedBytes)
{
    const QString text = QStringLiteral("正在从服务器上下载数据...");
    if (m_window && !m_downloading)
        Close();
    if (!m_window) {
        // The gauge counts in ints: big replies count in kilobytes.
        m_scale = TotalBytes > std::numeric_limits<int>::max() ? 1024 : 1;
        m_window = ShowWaiting(QStringLiteral("下载数据"), text, 1, static_cast<int>(qMax<qint64>(2, TotalBytes / m_scale)),
                               false);
        m_downloading = true;
    } else {
        StepWaiting(m_window,
                    text + QString::number(TotalBytes / 1024) + u':' + QString::number(ReceivedBytes / 1024),
                    static_cast<int>(ReceivedBytes / m_scale), false);
    }
    letPaint();
}

void WaitingProgress::letPaint()
{
    if (g_depth > 0)
        return;
    if (!QCoreApplication::instance())
        return;
    ++g_depth;
    {
        const TimerHold hold;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    --g_depth;
}

void WaitingProgress::Close()
{
    CloseWaiting(m_window);
    m_downloading = false;
}

std::function<void(const QString &)> WaitingProgress::TextCallback()
{
    return [this](const QString &text) { Show(text); };
}

std::function<void(qint64, qint64)> WaitingProgress::DownloadCallback()
{
    return [this](qint64 total, qint64 received) { Download(total, received); };
}

std::function<void()> WaitingProgress::CloseCallback()
{
    return [this] { Close(); };
}

} // namespace quendix
