#pragma once

#include "client/masterdata/TreeEditor.h"

namespace quendix {

// The goods category tree (CARGRCAT) of the style master's category panel,
// with the style master's rights items 4 add, 5 rename, 6 delete. A
// category used by goods rows or by a style cannot be deleted.
class GoodsCategoryTree final : public TreeEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoodsCategoryTree)

public:
    explicit GoodsCategoryTree(QWidget *parent = nullptr);
    ~GoodsCategoryTree() override;

    static TreeEditorConfig MakeConfig();
};

} // namespace quendix
