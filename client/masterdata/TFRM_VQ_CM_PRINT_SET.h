#pragma once

#include "client/widgets/TCustomQovForm.h"

class QComboBox;
class QTabWidget;

namespace quendix {

class AttributeListPage;
class SizeLayersPage;
class BarcodeExpressionEvaluator;
class TFRM_MEMO;

// The apparel attribute settings: page 0 the barcode formula, 1 the
// colours, 2 the sizes, 3 the size layers; each page only with its right
// item of module 265.
class TFRM_VQ_CM_PRINT_SET final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_VQ_CM_PRINT_SET)

public:
    explicit TFRM_VQ_CM_PRINT_SET(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TFRM_VQ_CM_PRINT_SET() override;

    // Shows the pages the user may see and selects PageIndex (-1: the
    // first); false, after telling the user, when he may see none.
    bool Prepare(int PageIndex);
    QTabWidget *Pages() const { return m_pages; }
    AttributeListPage *Colours() const { return m_colours; }
    AttributeListPage *Sizes() const { return m_sizes; }
    SizeLayersPage *Layers() const { return m_layers; }
    bool canClose() override;

    // The custom formula editor gets its example menu; used when "自定义" is chosen.
    static void AddExampleMenu(TFRM_MEMO &Memo);

private:
    void pageChanged(int Index);
    void formulaChosen(int Index);

    QTabWidget *m_pages;
    QComboBox *m_formula;
    AttributeListPage *m_colours;
    AttributeListPage *m_sizes;
    SizeLayersPage *m_layers;
};

} // namespace quendix
