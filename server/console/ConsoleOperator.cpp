/*
 * Puts the server's questions, errors and database creation in front of the operator. Creating a
 * database nests three calls: the modal dialog runs a wrapper that opens a progress window, and
 * the wrapper runs the caller's creation. While that runs, m_progress points at the window so that
 * creationStep() can relabel it.
 */
#include "server/console/ConsoleOperator.h"

#include "server/console/ConsolePrompt.h"
#include "server/console/TFRM_CREATEDATABASE.h"

#include <QCoreApplication>
#include <QProgressDialog>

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
    const CreateDatabase shown = [this, &create](const QString &password) {
        QProgressDialog progress(QStringLiteral("正在创建数据库..."), QString(), 0, 0, m_window);
        progress.setObjectName(QStringLiteral("CreateProgress"));
        progress.setWindowTitle(QStringLiteral("创建数据库"));
        progress.setCancelButton(nullptr);
        progress.setMinimumDuration(0);
        progress.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_progress = &progress;
        try {
            create(password);
        } catch (...) {
            // The window lives on this stack frame, so the pointer must be cleared before the
            // exception unwinds it; the rethrow lets the dialog report the failure.
            m_progress = nullptr;
            throw;
        }
        m_progress = nullptr;
    };
    TFRM_CREATEDATABASE dialog(m_prompt, shown, m_window);
    return dialog.exec() == QDialog::Accepted;
}

void ConsoleOperator::creationStep(const QString &step)
{
    // Null outside a running creation; a step reported then is dropped.
    if (!m_progress)
        return;
    m_progress->setLabelText(step);
    // The creation runs on this thread: the window shows each step.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace quendix
