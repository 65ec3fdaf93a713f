#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quendix {

class MasterDataListPanel;

// The colours (VQ_SET TYPE 1) or the sizes (TYPE 2) of the apparel
// catalogue: code, short code and use flag; sizes also keep their display
// order (DataIndex), changed with "上" and "下". A code a style uses
// (KS_YS / KS_CM) cannot be changed or deleted.
class AttributeListPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttributeListPage)

public:
    // Type 1 colours, 2 sizes.
    AttributeListPage(int Type, QWidget *parent = nullptr);
    ~AttributeListPage() override;

    MasterDataListPanel *Panel() const { return m_panel; }
    void Load();
    // Moves the current size one place up (-1) or down (1).
    void MoveSize(int Direction);

private:
    void beforePost();
    bool beforeDelete();
    bool usedByStyle(const QString &Code) const;
    bool codeExists(const QString &Code) const;
    QString noun() const;

    int m_type;
    MasterDataListPanel *m_panel;
    QLineEdit *m_code;
    QLineEdit *m_shortCode;
    QCheckBox *m_used;
    QString m_oldCode;
    bool m_bound = false;
};

} // namespace quendix
