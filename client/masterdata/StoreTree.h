#pragma once

#include "client/masterdata/TreeEditor.h"

namespace quendix {

// The stores of one company (ALLSTORE rows with TREENO 1 under the root
// "所有") with the rights items 1 add, 2 rename, 3 delete of module 56.
// Stores and locations of a company share one number sequence; a store
// that documents, stock or locations refer to cannot be deleted.
class StoreTree final : public TreeEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoreTree)

public:
    explicit StoreTree(QWidget *parent = nullptr);
    ~StoreTree() override;

    // Shows the stores of CorpNo from the next Reload on.
    void SetCompany(int CorpNo);
    int Company() const { return m_corpNo; }

    static TreeEditorConfig MakeConfig(int CorpNo);

private:
    int m_corpNo = 0;
};

} // namespace quendix
