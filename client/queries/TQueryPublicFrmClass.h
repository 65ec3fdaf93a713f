#pragma once

#include "client/widgets/TCustomQovFormClass.h"

#include <QStringList>

namespace quendix {

class ClientDataSet;

// Module 2000, the stored-query window. Parameters: "QueryId" (the query
// number, required), "Show" (not empty: lay out and show the window),
// "IsQuery=1" (run the query first) and the condition presets of
// QueryTextExpander. The access right is item -1 of the query's number.
class TQueryPublicFrmClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetShortcutList(StringObjectList &List) const override;
    // Always false.
    bool Execute(const QStringList &Params) const override;

    // The rows of a query for the presets in Params, without a window (the
    // open operation's "RefDataSet"). Rows shown to the user have their cost
    // columns emptied as on screen; rows a document takes its book figures
    // from keep them (the document hides them as its grid does).
    enum class CostColumns { Masked, Kept };
    static void FillDataSet(const QStringList &Params, ClientDataSet &Rows, CostColumns Costs = CostColumns::Masked);

    static const TQueryPublicFrmClass &Instance();
};

} // namespace quendix
