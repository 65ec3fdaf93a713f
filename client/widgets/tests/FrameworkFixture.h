#pragma once

#include "client/widgets/ModuleRights.h"
#include "client/widgets/tests/PromptsFixture.h"

#include <QApplication>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace quendix {

// A settings file of its own, a scripted prompt service and every right
// granted, for each test.
class FrameworkFixture : public test::PromptsFixture
{
protected:
    void SetUp() override
    {
        PromptsFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetRightsCheck({});
    }

    void TearDown() override
    {
        SetRightsCheck({});
        PromptsFixture::TearDown();
    }

    // Runs Step on the modal dialog once it is up (a modal exec() blocks the test).
    static void WhenModal(std::function<void(QWidget *)> Step)
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, Step] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                Step(w);
            }
        });
        timer->start();
    }
};

} // namespace quendix
