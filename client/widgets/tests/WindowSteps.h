#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quendix::test {

// Runs Step on the first visible top-level widget named Name once it is up
// (a modal dialog runs its own loop meanwhile).
void RunWhenShown(const QString &Name, std::function<void(QWidget *)> Step);

// Drops the steps whose window never came up. The widget tests' main calls
// it at the end of every test: a step left waiting would otherwise run in a
// later test, on the variables of one that has ended.
void DropWaitingSteps();

} // namespace quendix::test
