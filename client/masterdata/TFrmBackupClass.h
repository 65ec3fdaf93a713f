#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 72, backup and restore of the company database on the server.
// Opens modally; Execute answers false.
class TFrmBackupClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFrmBackupClass &Instance();
};

} // namespace quendix
