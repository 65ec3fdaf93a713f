#pragma once

#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 129, the retail back office: opens the card types and the
// discounts of sales without a card. Shown modally; Execute answers false.
class TFRM_LSJZClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_LSJZClass &Instance();
};

class TFRM_LSJZ final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_LSJZ)

public:
    explicit TFRM_LSJZ(const TFRM_LSJZClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_LSJZ() override;
};

} // namespace quendix
