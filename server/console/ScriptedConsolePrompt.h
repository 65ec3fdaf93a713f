#pragma once

#include "server/console/ConsolePrompt.h"

#include <QStringList>

#include <deque>

namespace quendix {

// Answers the console's prompts from a script, in order, and records every
// text it was shown. A question with no answer left is answered No; a
// folder dialog with none left is cancelled.
class ScriptedConsolePrompt final : public ConsolePrompt
{
public:
    std::deque<bool> answers;
    std::deque<QString> folders;
    // Every question and message, in order; folder dialogs by their title.
    QStringList shown;

    bool ask(QWidget *parent, const QString &text, Icon icon) override;
    void tell(QWidget *parent, const QString &text, Icon icon) override;
    QString chooseFolder(QWidget *parent, const QString &title, const QString &folder) override;
};

} // namespace quendix
