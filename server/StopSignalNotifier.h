#pragma once

#include <QObject>

class QSocketNotifier;

namespace quendix {

// Turns SIGTERM (the service stop) and SIGINT into a signal on the event
// loop: the handler only writes the signal's number into a pipe. One at a
// time per process; the destructor puts the default handlers back.
class StopSignalNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StopSignalNotifier)

public:
    // Throws quendix::Exception when the pipe or a handler cannot be set up.
    explicit StopSignalNotifier(QObject *parent = nullptr);
    ~StopSignalNotifier() override;

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quendix
