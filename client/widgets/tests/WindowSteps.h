#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quendix::test {

// Runs Step on the first visible top-level widget named Name once it is up
// (a modal dialog runs its own loop meanwhile).
void RunWhenShown(const QString &Name, std::function<void(QWidget *)> Step);

} // namespace quendix::test
