#pragma once

#include <QString>

namespace quendix {

// How the editor colours the text.
enum class ScriptEditorKind { Script, Sql, Plain };

// The modal editor of the designers' stored texts ("编辑公式"). True only
// when the user closed it choosing to save; Text then holds the edited text
// and is otherwise left as it was.
bool ShowScriptEditor(bool ReadOnly, QString &Text, ScriptEditorKind Kind);

} // namespace quendix
