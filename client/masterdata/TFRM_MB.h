#pragma once

#include "client/masterdata/MasterDataListWindow.h"

class QLineEdit;

namespace quendix {

class ClientDataSet;

// The data dictionary window: the entries of one CARGO_MB list type, unique
// within the type, never holding ";", their pinyin initials kept in MB_ZJM.
class TFRM_MB final : public MasterDataListWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_MB)

public:
    TFRM_MB(const TCustomQovFormClass &FormClass, int ListType, const QString &DisplayName, QWidget *parent = nullptr);
    ~TFRM_MB() override;

    int ListType() const { return m_type; }
    // Loads the list's entries.
    void Open();
    bool canClose() override;

private:
    void beforePost(ClientDataSet &Ds);
    bool nameExists(const QString &Name) const;

    int m_type;
    QString m_displayName;
    QString m_oldName;
    QLineEdit *m_name;
};

} // namespace quendix
