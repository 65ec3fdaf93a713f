/*
 * Builds the editor widget for a grid cell and moves text in and out of it. No record is kept of
 * which kind was made: the later calls tell a pick list from a key list by whether the combo box
 * is editable, so that flag must stay as created.
 */
#include "client/widgets/CellEditors.h"

#include <QComboBox>
#include <QLineEdit>

namespace quendix {

QWidget *CreateCellEditor(QWidget *Parent, const std::vector<std::pair<QString, QString>> *Keys,
                          const QStringList &PickList)
{
    QWidget *w = nullptr;
    if (Keys) {
        auto *combo = new QComboBox(Parent);
        for (const auto &[key, text] : *Keys)
            combo->addItem(text, key);
        w = combo;
    } else if (!PickList.isEmpty()) {
        auto *combo = new QComboBox(Parent);
        combo->setEditable(true);
        // Without this, pressing Enter on a typed text would add it to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(PickList);
        w = combo;
    } else {
        w = new QLineEdit(Parent);
    }
    w->setObjectName(QStringLiteral("CellEditor"));
    return w;
}

void SetCellEditorText(QWidget *Editor, const QString &Value)
{
    if (auto *combo = qobject_cast<QComboBox *>(Editor)) {
        // A key missing from the list gives index -1, which deselects everything and makes
        // CellEditorText return none.
        if (combo->isEditable())
            combo->setEditText(Value);
        else
            combo->setCurrentIndex(combo->findData(Value));
    } else if (auto *edit = qobject_cast<QLineEdit *>(Editor)) {
        edit->setText(Value);
    }
}

std::optional<QString> CellEditorText(QWidget *Editor)
{
    if (auto *combo = qobject_cast<QComboBox *>(Editor)) {
        if (combo->isEditable())
            return combo->currentText();
        if (combo->currentIndex() >= 0)
            return combo->currentData().toString();
        return std::nullopt;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(Editor))
        return edit->text();
    return std::nullopt;
}

} // namespace quendix
