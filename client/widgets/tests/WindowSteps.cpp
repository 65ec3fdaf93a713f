#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace quendix::test {

void RunWhenShown(const QString &Name, std::function<void(QWidget *)> Step)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, Name, Step] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == Name && w->isVisible()) {
                timer->stop();
                timer->deleteLater();
                Step(w);
                return;
            }
        }
    });
    timer->start();
}

} // namespace quendix::test
