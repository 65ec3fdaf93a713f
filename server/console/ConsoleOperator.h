#pragma once

#include "server/QovServer.h"

class QProgressDialog;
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
    // The creation itself shows its steps in the progress window
    // "创建数据库" (object name CreateProgress).
    bool createDatabase(const CreateDatabase &create) override;
    void creationStep(const QString &step) override;

private:
    ConsolePrompt &m_prompt;
    QWidget *m_window;
    QProgressDialog *m_progress = nullptr;
};

} // namespace quendix
