/*
 * Lets the user map fields for pasting and hands the choice back as field names. SelectPasteFields
 * runs the dialog, whose boxes start on the usual names where the field lists have them, and reads
 * the boxes after a confirm. The overridden accept stands between the OK button and closing, so a
 * confirmed dialog has a source key.
 */
#include "client/widgets/TFRM_SELECTFIELD.h"

#include "client/widgets/DialogButtons.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TQOV_ComboBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

QComboBox *fieldList(const QString &name, const QStringList &fields, const QString &preselect, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(fields);
    // indexOf compares case and gives -1 for a missing name, which leaves the box empty instead of
    // on its first field.
    combo->setCurrentIndex(static_cast<int>(fields.indexOf(preselect)));
    return combo;
}

} // namespace

TFRM_SELECTFIELD::TFRM_SELECTFIELD(const QStringList &SourceFields, const QStringList &TargetFields,
                                   QWidget *parent)
    : QDialog(parent)
    , m_sourceQuantity(fieldList(QStringLiteral("ComboBox1"), SourceFields, QStringLiteral("QUANTITY"), this))
    , m_targetQuantity(fieldList(QStringLiteral("ComboBox2"), TargetFields, QStringLiteral("QUANTITY"), this))
    , m_sourceKey(fieldList(QStringLiteral("ComboBox3"), SourceFields, QStringLiteral("ID"), this))
    , m_targetKey(new TQOV_ComboBox(this))
{
    setObjectName(QStringLiteral("FRM_SELECTFIELD"));
    setWindowTitle(QStringLiteral("选择粘贴字段"));
    m_targetKey->setObjectName(QStringLiteral("ComboBox4"));
    // The target key is fixed: one entry in a disabled box, which SelectPasteFields doesn't read.
    m_targetKey->addItem(QStringLiteral("ID"));
    m_targetKey->SetDISPLIST({QStringLiteral("ID=商品编号")});
    m_targetKey->setEnabled(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("数量字段（源）："), m_sourceQuantity);
    form->addRow(QStringLiteral("数量字段（目标）："), m_targetQuantity);
    form->addRow(QStringLiteral("关键字段（源）："), m_sourceKey);
    form->addRow(QStringLiteral("关键字段（目标）："), m_targetKey);

    const ConfirmButtons buttons = MakeConfirmButtons(*this, QStringLiteral("BitBtn1"), QStringLiteral("BitBtn2"));
    buttons.ok->setDefault(true);
    connect(buttons.ok, &QPushButton::clicked, this, &TFRM_SELECTFIELD::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons.row);
}

// Returning before QDialog::accept keeps the dialog open with its choices in place. The index is
// -1 when the source has no "ID" and nothing was picked.
void TFRM_SELECTFIELD::accept()
{
    if (m_sourceKey->currentIndex() < 0) {
        ShowWarning(QStringLiteral("请选择关键字段（源）"));
        return;
    }
    QDialog::accept();
}

bool SelectPasteFields(const QStringList &SourceFields, const QStringList &TargetFields, QString &KeyField,
                       QString &TargetQuantityField, QString &SourceQuantityField)
{
    // Written before the dialog runs, so a cancel resets both quantity fields too, while KeyField
    // stays untouched.
    TargetQuantityField = QStringLiteral("QUANTITY");
    SourceQuantityField = QStringLiteral("QUANTITY");
    TFRM_SELECTFIELD dialog(SourceFields, TargetFields);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // With source fields ID and QTY the box starts empty: left so, the result stays "QUANTITY";
    // with QTY picked it is "QTY".
    if (dialog.SourceQuantity()->currentIndex() >= 0)
        SourceQuantityField = dialog.SourceQuantity()->currentText();
    if (dialog.TargetQuantity()->currentIndex() >= 0)
        TargetQuantityField = dialog.TargetQuantity()->currentText();
    KeyField = dialog.SourceKey()->currentText();
    return true;
}

} // namespace quendix
