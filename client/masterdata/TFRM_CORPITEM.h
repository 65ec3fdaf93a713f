#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace quendix {

// Module 290, the settings of one company (parameter "CorpNo"), shown
// modally; Execute answers whether they were saved.
class TFRM_CORPITEMClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_CORPITEMClass &Instance();
};

// A company's price list, costing method, negative stock, stock-limit
// check and display formats, and the copy of its prices to a branch. The
// login company's session values follow a save at once.
class TFRM_CORPITEM final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_CORPITEM)

public:
    TFRM_CORPITEM(const TCustomQovFormClass &FormClass, int CorpNo, QWidget *parent = nullptr);
    ~TFRM_CORPITEM() override;

    void Load();
    // "确认": throws the refusal of a costing-method change.
    void CheckConfirm();
    // Writes the row and updates the session for the login company.
    void Save();
    // "同步价格".
    void CopyPrices();

private:
    void confirm();

    int m_corpNo;
    QString m_corpName;
    QString m_storedMethod;
    QLineEdit *m_name;
    QComboBox *m_priceType;
    QComboBox *m_method;
    QCheckBox *m_negative;
    QComboBox *m_priceFormat;
    QComboBox *m_quantityFormat;
    QComboBox *m_amountFormat;
    QCheckBox *m_limits;
};

} // namespace quendix
