#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace quendix {

// How the editor colours the text.
enum class ScriptEditorKind { Script, Sql, Plain };

// The modal editor of the designers' stored texts ("编辑公式"). True only
// when the user closed it choosing to save; Text then holds the edited text
// and is otherwise left as it was.
bool ShowScriptEditor(bool ReadOnly, QString &Text, ScriptEditorKind Kind);

// One function of the list beside a script: its declaration as scripts
// see it, the category it is filed under and what it does.
struct ScriptFunctionInfo {
    QString Declaration;
    QString Category;
    QString Description;
};

// The script library lives above the editor, so it hands over its list.
void SetScriptFunctionList(std::function<std::vector<ScriptFunctionInfo>()> Source);

// What choosing Declaration inserts: the call with the names of the
// parameters that have no default, e.g. "GETVALUE(FTABLENAME, ...)".
QString ScriptCallText(const QString &Declaration);

} // namespace quendix
