#pragma once

#include "client/widgets/TCustomQovForm.h"

namespace quendix {

class MasterDataListPanel;

// A module window made of one master-data list. It refuses to close while
// its row is being edited ("请保存后退出!"); "退出" closes it.
class MasterDataListWindow : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MasterDataListWindow)

public:
    explicit MasterDataListWindow(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~MasterDataListWindow() override;

    MasterDataListPanel *Panel() const { return m_panel; }
    bool canClose() override;

private:
    MasterDataListPanel *m_panel;
};

} // namespace quendix
