#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace quendix {

// The system-wide batch cut of barcodes and whether a sales return checks
// the batch's customer (switch 6).
class TFrmPCSet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmPCSet)

public:
    explicit TFrmPCSet(QWidget *parent = nullptr);
    ~TFrmPCSet() override;

private:
    void confirm();

    QComboBox *m_direction;
    QSpinBox *m_from;
    QSpinBox *m_to;
    QCheckBox *m_checkCustomer;
};

// Shows the window modally; true when the settings were saved.
bool ShowBatchSettings(QWidget *parent = nullptr);

} // namespace quendix
