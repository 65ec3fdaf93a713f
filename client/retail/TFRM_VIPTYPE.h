#pragma once

#include <QDialog>

#include <array>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QPushButton;
class QTimeEdit;

namespace quendix {

class FieldBinder;
class MasterDataListPanel;

// The member-card types of the head office: stored value or discount only,
// the points rules, four spend tiers and when the discount applies.
class TFRM_VIPTYPE final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_VIPTYPE)

public:
    explicit TFRM_VIPTYPE(QWidget *parent = nullptr);
    ~TFRM_VIPTYPE() override;

    void Open();
    MasterDataListPanel *Panel() const { return m_panel; }

protected:
    void reject() override;

private:
    void newType();
    void beginEdit();
    void beforePost();
    bool beforeDelete();
    void apply();
    void showTimes();
    void enableSchemes();

    MasterDataListPanel *m_panel;
    // Bound once the list has its fields.
    std::vector<std::function<void(FieldBinder &)>> m_bindings;
    QComboBox *m_attribute;
    QCheckBox *m_points;
    QCheckBox *m_discount;
    std::array<QWidget *, 6> m_rules{};
    std::array<QDoubleSpinBox *, 8> m_tiers{};
    QDateEdit *m_startDate;
    QTimeEdit *m_startTime;
    QDateEdit *m_endDate;
    QTimeEdit *m_endTime;
    QPushButton *m_categories;
    QString m_editedName;
    bool m_used = false;
    int m_deleting = -1;
};

// The type window, modal; refused unless the user is logged in at the head
// office.
void ShowVipTypeSet();

} // namespace quendix
