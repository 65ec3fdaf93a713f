#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 247, the query designer ("查询报表设计器"): the stored queries of
// the system catalogue, their result columns and conditions. Only on the
// private database type; the access right is item -1 of 247.
class TQueryToolFrmClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    // Opens a new designer window; always false.
    bool Execute(const QStringList &Params) const override;

    static const TQueryToolFrmClass &Instance();
};

} // namespace quendix
