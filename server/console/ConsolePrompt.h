#pragma once

#include <QString>

class QWidget;

namespace quendix {

// Every message box, question and folder choice of the server console goes
// through here, so that tests can answer them.
class ConsolePrompt
{
public:
    enum class Icon { Information, Warning, Critical };

    virtual ~ConsolePrompt() = default;
    // A Yes/No question; true for Yes.
    virtual bool ask(QWidget *parent, const QString &text, Icon icon) = 0;
    virtual void tell(QWidget *parent, const QString &text, Icon icon) = 0;
    // A folder chosen by the operator, "" when none.
    virtual QString chooseFolder(QWidget *parent, const QString &title, const QString &folder) = 0;
};

} // namespace quendix
