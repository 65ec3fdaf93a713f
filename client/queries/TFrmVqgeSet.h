#pragma once

#include "client/queries/QueryResultSets.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;

namespace quendix {

// The layout dialog of the size grid: the size column, and optionally a key
// column spread across with a data column.
class TFrmVqgeSet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmVqgeSet)

public:
    // Columns as "field=caption" lines.
    TFrmVqgeSet(const QStringList &SizeColumns, bool MultiLayer, const QStringList &CrossColumns,
                QWidget *Parent = nullptr);
    ~TFrmVqgeSet() override;

    bool MultiLayer() const;
    SizeGridChoice Choice() const;

private:
    QCheckBox *m_multi = nullptr;
    QComboBox *m_size = nullptr;
    QCheckBox *m_cross = nullptr;
    QComboBox *m_crossColumn = nullptr;
    QComboBox *m_dataColumn = nullptr;
};

// Shows the dialog; on OK the choice and the multi-layer flag, and true.
bool SelectColorSizeLayout(const QStringList &SizeColumns, bool &MultiLayer, const QStringList &CrossColumns,
                           SizeGridChoice &Choice);

} // namespace quendix
