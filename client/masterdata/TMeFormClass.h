#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 3, the system parameters, opened modally; Execute answers false.
class TMeFormClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TMeFormClass &Instance();
};

} // namespace quendix
