#pragma once

#include "client/widgets/PromptService.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace quendix {

// A prompt service for tests: answers questions, input boxes and file
// dialogs from a script, in order, and records everything it was asked.
// Messages need no answer. A question asked with no answer left (or with an
// answer its buttons do not offer, such as Yes on an OK/Cancel box) is
// refused as Escape would (No on a yes/no box, else Cancel) and counted as
// unanswered, so a test sees a dialogue it did not expect.
class ScriptedPromptService final : public PromptService
{
public:
    enum class Kind { Information, Warning, Error, Question, Input, OpenFile, SaveFile, Folder };

    struct Asked {
        Kind kind;
        QString title;
        QString text;
        // What a question box offered and showed; unused for other kinds.
        QuestionButtons buttons;
        QuestionIcon icon;
    };

    // Script the next answer of a question box.
    ScriptedPromptService &answer(PromptAnswer a);
    // Script the next text of an input box or the next file or folder name.
    ScriptedPromptService &answerText(const QString &text);
    // Script a cancelled input box or file dialog.
    ScriptedPromptService &cancel();

    const std::vector<Asked> &asked() const { return m_asked; }
    // The texts of every prompt, in order.
    QStringList askedTexts() const;
    // The text of the last message of kind k, "" when there was none.
    QString lastText(Kind k) const;
    int unanswered() const { return m_unanswered; }
    // Answers scripted and not yet used.
    int pending() const { return static_cast<int>(m_script.size()); }
    void clear();

    void message(MessageKind kind, const QString &title, const QString &text) override;
    PromptAnswer question(const QString &title, const QString &text, QuestionButtons buttons,
                          PromptAnswer defaultAnswer, QuestionIcon icon) override;
    std::optional<QString> inputText(const QString &title, const QString &label, const QString &initial,
                                     bool password) override;
    std::optional<QString> openFileName(const QString &title, const QString &dir, const QString &filter) override;
    std::optional<QString> saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    std::optional<QString> folderName(const QString &title, const QString &dir) override;

private:
    struct Step {
        enum { Answer, Text, Cancel } type;
        PromptAnswer answer = PromptAnswer::Cancel;
        QString text;
    };
    std::optional<QString> nextText(Kind k, const QString &title, const QString &text);

    std::deque<Step> m_script;
    std::vector<Asked> m_asked;
    int m_unanswered = 0;
};

} // namespace quendix
