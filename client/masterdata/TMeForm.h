#pragma once

#include "client/widgets/TCustomQovForm.h"

#include <QString>

class QButtonGroup;
class QCheckBox;
class QPushButton;

namespace quendix {

class MasterDataListPanel;

// The system parameters: the row CORPNO 0 of XTCS, its switches 1-5 of
// KCBJ (the rest carried unchanged), the internal barcode kind and the
// company card. A saved row reaches the session's switch text and barcode
// kind at once.
class TMeForm final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMeForm)

public:
    explicit TMeForm(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TMeForm() override;

    MasterDataListPanel *Panel() const { return m_panel; }
    // Loads the row and shows the switches of the session.
    void LoadParameters();
    bool canClose() override;

private:
    void beforePost();
    void clearLog();

    MasterDataListPanel *m_panel;
    QCheckBox *m_switches[5] = {};
    QButtonGroup *m_barcodeKinds;
    QPushButton *m_clearLog;
    QString m_savedSwitches;
    QString m_savedBarcodeType;
};

} // namespace quendix
