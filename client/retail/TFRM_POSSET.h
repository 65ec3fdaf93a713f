#pragma once

#include <QDialog>

class QComboBox;
class QSpinBox;

namespace quendix {

// The point-of-sale device settings (前台设置): cash drawer type and port,
// customer display type and port (or second-monitor layout), and the
// scale-label positions. They belong to the computer (section PUB_Dlfs).
class TFRM_POSSET final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_POSSET)
public:
    TFRM_POSSET(int Module, QWidget *parent = nullptr);
    ~TFRM_POSSET() override;

private:
    void fillDisplayPorts();
    void confirm();

    int m_module;
    QComboBox *m_drawerType = nullptr;
    QComboBox *m_drawerPort = nullptr;
    QComboBox *m_displayType = nullptr;
    QComboBox *m_displayPort = nullptr;
    QSpinBox *m_scale[5] = {};
};

// Shows the settings dialog for Module modally.
void ShowPosSettings(int Module, QWidget *Parent = nullptr);

} // namespace quendix
