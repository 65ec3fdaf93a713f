#pragma once

#include "client/widgets/TCustomQovFormClass.h"

#include <QString>
#include <QStringList>

namespace quendix {

class ClientDataSet;

// The goods card's module (171, the number of its operation-log lines); it
// is opened through ShowCargoItem, not from the menu.
class TFRM_CARGOITEMClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;

    static const TFRM_CARGOITEMClass &Instance();
};

// Shows the goods card of GoodsId modally: Mode 0 browsing, 1 editing (with
// its right check). Params are name=value lines ("CATNO=3" shows that
// category's name); ListDataSet, when given, follows each save.
void ShowCargoItem(int Mode, const QString &GoodsId, const QStringList &Params = {},
                   ClientDataSet *ListDataSet = nullptr);

} // namespace quendix
