#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 56, stores and locations; a window of the main window's area.
class TfaddstoreClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TfaddstoreClass &Instance();
};

} // namespace quendix
