#pragma once

#include "client/widgets/TCustomQovFormClass.h"

namespace quendix {

// Module 265, the colour and size lists, size layers and barcode formula;
// opened modally. The parameter "TableIndex" picks the page.
class TFRM_VQ_CM_PRINT_SETClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override;
    int GetModuleId() const override;
    void GetRightsList(StringObjectList &List) const override;
    bool Execute(const QStringList &Params) const override;

    static const TFRM_VQ_CM_PRINT_SETClass &Instance();
};

// Opens module 265 on page PageIndex (-1 the first), as the style master and
// the colour-by-size entry do.
void ShowColourSizeLists(int PageIndex);

} // namespace quendix
