#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 262, the style master. Opened with a "Show" parameter other than
// "5" it runs modally; otherwise as a child of the main window.
class TFRM_KS_SETClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_KS_SETClass &Instance();
};

} // namespace quendix
