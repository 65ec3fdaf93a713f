#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace quendix {

class Exception;

enum class MessageKind { Information, Warning, Error };

// Answers of a question box.
enum class PromptAnswer { Yes, No, Ok, Cancel };

// The buttons of a question box; Escape answers No on a yes/no box and
// Cancel on the others.
enum class QuestionButtons { YesNo, YesNoCancel, OkCancel };

// The icon a question box shows.
enum class QuestionIcon { Question, Information, Warning };

// The one way the clients ask the user something: every message box,
// question, input box and file dialog goes through the service installed
// here, so tests can install a scripted one and run a window's whole
// dialogue offscreen. An empty title means the application's name.
class PromptService
{
public:
    virtual ~PromptService();

    virtual void message(MessageKind kind, const QString &title, const QString &text) = 0;
    virtual PromptAnswer question(const QString &title, const QString &text, QuestionButtons buttons,
                                  PromptAnswer defaultAnswer, QuestionIcon icon) = 0;
    // nullopt when the user cancels.
    virtual std::optional<QString> inputText(const QString &title, const QString &label,
                                             const QString &initial, bool password) = 0;
    // filter in Qt's form, "Text files (*.txt);;All files (*)".
    virtual std::optional<QString> openFileName(const QString &title, const QString &dir,
                                                const QString &filter) = 0;
    virtual std::optional<QString> saveFileName(const QString &title, const QString &dir,
                                                const QString &filter) = 0;
    virtual std::optional<QString> folderName(const QString &title, const QString &dir) = 0;
};

// The installed service; the widget-based one until another is installed.
PromptService &Prompts();
// Installs Service for the whole process (nullptr goes back to the default)
// and returns the one it replaces.
std::unique_ptr<PromptService> SetPromptService(std::unique_ptr<PromptService> Service);

// Short forms of the calls the windows make most.
void ShowMessage(const QString &Text);
void ShowWarning(const QString &Text);
void ShowError(const QString &Text);
bool AskYesNo(const QString &Text, PromptAnswer DefaultAnswer = PromptAnswer::Yes);
PromptAnswer AskYesNoCancel(const QString &Text, PromptAnswer DefaultAnswer = PromptAnswer::Yes);
// An OK/Cancel box with Icon; true for OK.
bool AskOkCancel(const QString &Text, QuestionIcon Icon, PromptAnswer DefaultAnswer = PromptAnswer::Ok);

// The application's display of an error that reached an event handler: the
// system's own errors show their message, anything else its what() text.
void ShowApplicationException(const Exception &E);
void ShowApplicationException(const std::exception &E);

} // namespace quendix
