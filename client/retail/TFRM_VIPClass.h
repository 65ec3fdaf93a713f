#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 126, the member cards of the group (company 0). Params may name a
// card ("DJBH"). Refused while no card type exists. Shows the window
// without blocking; Execute answers false.
class TFRM_VIPClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    void GetParamList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_VIPClass &Instance();
};

} // namespace quendix
