#pragma once

#include "client/widgets/PromptService.h"

namespace quendix {

// The prompt service of the running clients: Qt's message, input and file
// dialogs over the active window.
class QtPromptService final : public PromptService
{
public:
    void message(MessageKind kind, const QString &title, const QString &text) override;
    PromptAnswer question(const QString &title, const QString &text, QuestionButtons buttons,
                          PromptAnswer defaultAnswer, QuestionIcon icon) override;
    std::optional<QString> inputText(const QString &title, const QString &label, const QString &initial,
                                     bool password) override;
    std::optional<QString> openFileName(const QString &title, const QString &dir, const QString &filter) override;
    std::optional<QString> saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    std::optional<QString> folderName(const QString &title, const QString &dir) override;

    // Where a save dialog opens when its caller names no folder: the folder
    // of the last file saved (a setting), else the user's documents.
    static QString SaveStartFolder();
    static void RememberSaveFolder(const QString &File);
};

} // namespace quendix
