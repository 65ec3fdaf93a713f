#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 86, the data dictionary: one list of CARGO_MB at a time. Params
// "Id" (the menu number, 1000-1999; the list type is Id - 1000) and
// "Caption" (the list's name). Opens modally; Execute answers false.
class TFRM_MBClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    void GetShortcutList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_MBClass &Instance();
};

} // namespace quendix
