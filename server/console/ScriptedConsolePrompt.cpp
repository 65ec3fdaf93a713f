/*
 * Stands in for the dialogs without opening one: questions and folder requests record their text,
 * then take the next reply from the front of separate queues, while messages are only recorded.
 */
#include "server/console/ScriptedConsolePrompt.h"

namespace quendix {

bool ScriptedConsolePrompt::ask(QWidget *, const QString &text, Icon)
{
    shown.append(text);
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedConsolePrompt::tell(QWidget *, const QString &text, Icon)
{
    shown.append(text);
}

QString ScriptedConsolePrompt::chooseFolder(QWidget *, const QString &title, const QString &)
{
    shown.append(title);
    if (folders.empty())
        return QString();
    QString folder = folders.front();
    folders.pop_front();
    return folder;
}

} // namespace quendix
