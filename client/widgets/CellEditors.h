#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace quendix {

// The editor a grid cell of row list opens: a list of keys with their
// texts, an editable pick list, or a plain edit; named "CellEditor".
QWidget *CreateCellEditor(QWidget *Parent, const std::vector<std::pair<QString, QString>> *Keys,
                          const QStringList &PickList);
// Puts a field's text into such an editor (a key list selects the key).
void SetCellEditorText(QWidget *Editor, const QString &Value);
// The text the editor holds for the field; none when a key list has no
// key chosen.
std::optional<QString> CellEditorText(QWidget *Editor);

} // namespace quendix
