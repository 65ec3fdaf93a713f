#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 2, the data clearing before a fresh start. Opens modally; Execute
// answers false.
class TemptyBoxClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TemptyBoxClass &Instance();
};

} // namespace quendix
