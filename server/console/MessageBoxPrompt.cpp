/*
 * Shows the console's prompts as modal Qt dialogs, each call blocking in a nested event loop until
 * the operator responds and its answer can be returned.
 */
#include "server/console/MessageBoxPrompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quendix {

namespace {

QMessageBox::Icon boxIcon(ConsolePrompt::Icon icon, bool question)
{
    switch (icon) {
    case ConsolePrompt::Icon::Warning:
        return QMessageBox::Warning;
    case ConsolePrompt::Icon::Critical:
        return QMessageBox::Critical;
    // Breaks out because the icon depends on the caller here: ask() passes true and gets the
    // question mark, tell() passes false.
    case ConsolePrompt::Icon::Information:
        break;
    }
    return question ? QMessageBox::Question : QMessageBox::Information;
}

QString title(QWidget *parent)
{
    return parent ? parent->window()->windowTitle() : QStringLiteral("QOV_SERVER");
}

} // namespace

bool MessageBoxPrompt::ask(QWidget *parent, const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon, true), title(parent), text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default, so Enter alone declines; closing the box also gives No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxPrompt::tell(QWidget *parent, const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon, false), title(parent), text, QMessageBox::Ok, parent);
    box.exec();
}

QString MessageBoxPrompt::chooseFolder(QWidget *parent, const QString &title, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, title, folder, QFileDialog::ShowDirsOnly);
}

} // namespace quendix
