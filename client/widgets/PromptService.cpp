/*
 * Holds the prompt service of the process in a function-local static and gives windows short calls
 * through it. Each short call asks Prompts() anew and passes an empty title, so a newly installed
 * service takes effect with the next prompt.
 */
#include "client/widgets/PromptService.h"

#include "client/widgets/QtPromptService.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

std::unique_ptr<PromptService> &installedService()
{
    static std::unique_ptr<PromptService> service;
    return service;
}

} // namespace

PromptService::~PromptService() = default;

PromptService &Prompts()
{
    auto &service = installedService();
    // The slot is empty at the first call and again after SetPromptService(nullptr); both times
    // the Qt service is created here.
    if (!service)
        service = std::make_unique<QtPromptService>();
    return *service;
}

std::unique_ptr<PromptService> SetPromptService(std::unique_ptr<PromptService> Service)
{
    // The old service is moved out first, since assigning over it would destroy what the caller is
    // to get back. The result is null when no service was created yet.
    auto old = std::move(installedService());
    installedService() = std::move(Service);
    return old;
}

void ShowMessage(const QString &Text)
{
    Prompts().message(MessageKind::Information, QString(), Text);
}

void ShowWarning(const QString &Text)
{
    Prompts().message(MessageKind::Warning, QString(), Text);
}

void ShowError(const QString &Text)
{
    Prompts().message(MessageKind::Error, QString(), Text);
}

bool AskYesNo(const QString &Text, PromptAnswer DefaultAnswer)
{
    return Prompts().question(QString(), Text, QuestionButtons::YesNo, DefaultAnswer, QuestionIcon::Question)
        == PromptAnswer::Yes;
}

PromptAnswer AskYesNoCancel(const QString &Text, PromptAnswer DefaultAnswer)
{
    return Prompts().question(QString(), Text, QuestionButtons::YesNoCancel, DefaultAnswer, QuestionIcon::Question);
}

bool AskOkCancel(const QString &Text, QuestionIcon Icon, PromptAnswer DefaultAnswer)
{
    return Prompts().question(QString(), Text, QuestionButtons::OkCancel, DefaultAnswer, Icon) == PromptAnswer::Ok;
}

void ShowApplicationException(const Exception &E)
{
    ShowError(E.message());
}

void ShowApplicationException(const std::exception &E)
{
    // The cast looks at the object's real type, so an Exception caught as std::exception still
    // shows message(). A std::runtime_error shows what(), read as UTF-8.
    if (const auto *own = dynamic_cast<const Exception *>(&E)) {
        ShowApplicationException(*own);
        return;
    }
    ShowError(QString::fromUtf8(E.what()));
}

} // namespace quendix
