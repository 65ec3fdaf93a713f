#pragma once

#include "server/QovServer.h"

class QWidget;

namespace quendix {

class ConsolePrompt;

// The start and stop sequences' questions and error boxes, shown over the
// console window through its prompt.
class ConsoleOperator final : public ServerOperator
{
public:
    ConsoleOperator(ConsolePrompt &prompt, QWidget *window);

    bool confirm(const QString &question) override;
    void showError(const QString &message) override;
    // Shows "创建帐套" modally; it creates the database on OK.
    bool createDatabase(const CreateDatabase &create) override;

private:
    ConsolePrompt &m_prompt;
    QWidget *m_window;
};

} // namespace quendix
