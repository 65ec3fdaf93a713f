/*
 * Stands in for the user by answering prompts from a queue of prepared steps and logging each
 * prompt as it comes. Questions take answer steps, while input boxes and file dialogs share one
 * path that takes text or cancel steps. A step of the wrong type stays at the front of the queue,
 * so it also blocks the steps behind it until a fitting prompt arrives.
 */
#include "client/widgets/ScriptedPromptService.h"

namespace quendix {

namespace {

// Tells whether a box with these buttons could return the answer. YesNoCancel lacks just Ok; a
// value outside the enumeration offers nothing.
bool offered(PromptAnswer a, QuestionButtons buttons)
{
    switch (buttons) {
    case QuestionButtons::YesNo: return a == PromptAnswer::Yes || a == PromptAnswer::No;
    case QuestionButtons::YesNoCancel: return a != PromptAnswer::Ok;
    case QuestionButtons::OkCancel: return a == PromptAnswer::Ok || a == PromptAnswer::Cancel;
    }
    return false;
}

} // namespace

ScriptedPromptService &ScriptedPromptService::answer(PromptAnswer a)
{
    m_script.push_back({Step::Answer, a, QString()});
    return *this;
}

ScriptedPromptService &ScriptedPromptService::answerText(const QString &text)
{
    // The answer field is a filler here; nextText reads the step's type and text.
    m_script.push_back({Step::Text, PromptAnswer::Cancel, text});
    return *this;
}

ScriptedPromptService &ScriptedPromptService::cancel()
{
    m_script.push_back({Step::Cancel, PromptAnswer::Cancel, QString()});
    return *this;
}

QStringList ScriptedPromptService::askedTexts() const
{
    QStringList out;
    for (const Asked &a : m_asked)
        out.append(a.text);
    return out;
}

QString ScriptedPromptService::lastText(Kind k) const
{
    // Searches from the newest entry back, so the first match is the latest prompt of that kind.
    for (auto it = m_asked.rbegin(); it != m_asked.rend(); ++it) {
        if (it->kind == k)
            return it->text;
    }
    return QString();
}

void ScriptedPromptService::clear()
{
    m_script.clear();
    m_asked.clear();
    m_unanswered = 0;
}

void ScriptedPromptService::message(MessageKind kind, const QString &title, const QString &text)
{
    // Any kind other than warning or error is logged as information. The buttons and icon are
    // fillers, and the script is not touched.
    Kind k = Kind::Information;
    if (kind == MessageKind::Warning)
        k = Kind::Warning;
    else if (kind == MessageKind::Error)
        k = Kind::Error;
    m_asked.push_back({k, title, text, QuestionButtons::YesNo, QuestionIcon::Question});
}

PromptAnswer ScriptedPromptService::question(const QString &title, const QString &text, QuestionButtons buttons,
                                             PromptAnswer, QuestionIcon icon)
{
    m_asked.push_back({Kind::Question, title, text, buttons, icon});
    const PromptAnswer refused = buttons == QuestionButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
    // A text or cancel step is left in the queue, whereas an answer the box does not offer is used
    // up below. Both count as unanswered. The default answer passed by the caller plays no part.
    if (m_script.empty() || m_script.front().type != Step::Answer) {
        ++m_unanswered;
        return refused;
    }
    const PromptAnswer a = m_script.front().answer;
    m_script.pop_front();
    if (!offered(a, buttons)) {
        ++m_unanswered;
        return refused;
    }
    return a;
}

std::optional<QString> ScriptedPromptService::nextText(Kind k, const QString &title, const QString &text)
{
    m_asked.push_back({k, title, text, QuestionButtons::YesNo, QuestionIcon::Question});
    // Empty queues and answer steps count as unanswered; a scripted cancel also returns nothing
    // but is used up and not counted.
    if (m_script.empty() || m_script.front().type == Step::Answer) {
        ++m_unanswered;
        return std::nullopt;
    }
    // Copied before pop_front, which destroys the element.
    const Step s = m_script.front();
    m_script.pop_front();
    if (s.type == Step::Cancel)
        return std::nullopt;
    return s.text;
}

std::optional<QString> ScriptedPromptService::inputText(const QString &title, const QString &label,
                                                        const QString &, bool)
{
    return nextText(Kind::Input, title, label);
}

std::optional<QString> ScriptedPromptService::openFileName(const QString &title, const QString &, const QString &)
{
    // File and folder dialogs have no label, so the title is logged as the text too and askedTexts
    // and lastText can find it.
    return nextText(Kind::OpenFile, title, title);
}

std::optional<QString> ScriptedPromptService::saveFileName(const QString &title, const QString &, const QString &)
{
    return nextText(Kind::SaveFile, title, title);
}

std::optional<QString> ScriptedPromptService::folderName(const QString &title, const QString &)
{
    return nextText(Kind::Folder, title, title);
}

} // namespace quendix
