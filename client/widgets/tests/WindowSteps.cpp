/*
 * Polls every 20 ms for a visible top-level window of a given name and runs a step on it once.
 * Waiting timers are listed so that DropWaitingSteps can delete them.
 */
#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace quendix::test {

namespace {

// The timers of the steps still waiting (the tests run on one thread).
QList<QPointer<QTimer>> &waiting()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}

} // namespace

void RunWhenShown(const QString &Name, std::function<void(QWidget *)> Step)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, Name, Step] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == Name && w->isVisible()) {
                // Stopped and unlisted before Step, which may run an event loop of its own where
                // the timer would fire again.
                timer->stop();
                timer->deleteLater();
                waiting().removeAll(timer);
                Step(w);
                return;
            }
        }
    });
    waiting().append(timer);
    timer->start();
}

void DropWaitingSteps()
{
    const QList<QPointer<QTimer>> timers = std::exchange(waiting(), {});
    for (const QPointer<QTimer> &t : timers)
        delete t.data();
}

} // namespace quendix::test
