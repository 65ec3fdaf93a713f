#include "client/masterdata/MasterDataListWindow.h"

#include "client/masterdata/MasterDataListPanel.h"
#include "client/widgets/PromptService.h"

#include <QVBoxLayout>

namespace quendix {

MasterDataListWindow::MasterDataListWindow(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_panel(new MasterDataListPanel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    connect(m_panel, &MasterDataListPanel::exitRequested, this, [this] { SetModalResult(mrOk); });
}

MasterDataListWindow::~MasterDataListWindow() = default;

bool MasterDataListWindow::canClose()
{
    if (m_panel->IsEditing()) {
        ShowWarning(QStringLiteral("请保存后退出!"));
        return false;
    }
    return true;
}

} // namespace quendix
