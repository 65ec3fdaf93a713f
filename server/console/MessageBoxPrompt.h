#pragma once

#include "server/console/ConsolePrompt.h"

namespace quendix {

// The console's prompts as message boxes and the folder dialog.
class MessageBoxPrompt final : public ConsolePrompt
{
public:
    bool ask(QWidget *parent, const QString &text, Icon icon) override;
    void tell(QWidget *parent, const QString &text, Icon icon) override;
    QString chooseFolder(QWidget *parent, const QString &title, const QString &folder) override;
};

} // namespace quendix
