#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 284, database maintenance. Params may hold "UpdateMode=1": the
// window then runs the structure check at once and Execute returns true
// without waiting once it completes. The menu shows the module only to
// holders of its access right, so Execute checks no right itself; the
// actions check the administrator themselves.
class TFRM_UPDATEDATABASEClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_UPDATEDATABASEClass &Instance();
};

} // namespace quendix
