#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// The class side of the point-of-sale window (module 125, also the type of
// the retail bills it writes).
class TFRM_LSKDClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    void GetShortcutList(StringObjectList &List) const override;
    // Opens the window maximised and modal; returns once it is closed,
    // always false. DJBH (with CORPNO) shows one saved bill.
    bool Execute(const QStringList &Params) const override;

    static const TFRM_LSKDClass &Instance();
};

} // namespace quendix
