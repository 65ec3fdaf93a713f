#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace quendix {

class TQOV_ComboBox;

// The paste-field chooser of grid pasting: which source and target fields
// hold the quantity, and which source field holds the goods key.
class TFRM_SELECTFIELD final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SELECTFIELD)

public:
    TFRM_SELECTFIELD(const QStringList &SourceFields, const QStringList &TargetFields, QWidget *parent = nullptr);

    QComboBox *SourceQuantity() const { return m_sourceQuantity; }
    QComboBox *TargetQuantity() const { return m_targetQuantity; }
    QComboBox *SourceKey() const { return m_sourceKey; }

    void accept() override;

private:
    QComboBox *m_sourceQuantity;
    QComboBox *m_targetQuantity;
    QComboBox *m_sourceKey;
    TQOV_ComboBox *m_targetKey;
};

// Shows the chooser; on confirmation sets KeyField and, when one is chosen,
// each quantity field (both start as "QUANTITY"). Answers whether the user
// confirmed. Confirming needs a source key field.
bool SelectPasteFields(const QStringList &SourceFields, const QStringList &TargetFields, QString &KeyField,
                       QString &TargetQuantityField, QString &SourceQuantityField);

} // namespace quendix
