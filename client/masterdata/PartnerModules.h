/*
 * Declares the form classes of the customer and supplier modules, which share one interface and
 * differ in what their overrides answer; Instance() gives the one object of each class that
 * registerMasterDataModules() passes on.
 */
#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 178, the customers (full client).
class TfrmCUSTClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TfrmCUSTClass &Instance();
};

// Module 68, the suppliers.
class TsuFormSClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TsuFormSClass &Instance();
};

} // namespace quendix
