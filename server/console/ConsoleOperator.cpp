#include "server/console/ConsoleOperator.h"

#include "server/console/ConsolePrompt.h"
#include "server/console/TFRM_CREATEDATABASE.h"

namespace quendix {

ConsoleOperator::ConsoleOperator(ConsolePrompt &prompt, QWidget *window)
    : m_prompt(prompt)
    , m_window(window)
{
}

bool ConsoleOperator::confirm(const QString &question)
{
    return m_prompt.ask(m_window, question, ConsolePrompt::Icon::Information);
}

void ConsoleOperator::showError(const QString &message)
{
    m_prompt.tell(m_window, message, ConsolePrompt::Icon::Critical);
}

bool ConsoleOperator::createDatabase(const CreateDatabase &create)
{
    TFRM_CREATEDATABASE dialog(m_prompt, create, m_window);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace quendix
