/*
 * Fills a window with one MasterDataListPanel and turns the panel's signals into window actions:
 * exit sets the modal result, and print hands the panel's dataset to PrintWithFormat.
 */
#include "client/masterdata/MasterDataListWindow.h"

#include "client/masterdata/MasterDataListPanel.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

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
    // The list prints as the dataset of its table, under the window's module number.
    connect(m_panel, &MasterDataListPanel::printRequested, this, [this] {
        // The exception is caught inside the slot because it must not travel through Qt's signal
        // delivery.
        try {
            PrintWithFormat(Tag(), {{m_panel->TableName(), &m_panel->DataSet()}}, {windowTitle()});
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
}

MasterDataListWindow::~MasterDataListWindow() = default;

bool MasterDataListWindow::canClose()
{
    // IsEditing() covers Insert as well, so a new row not yet saved also keeps the window open.
    if (m_panel->IsEditing()) {
        ShowWarning(QStringLiteral("请保存后退出!"));
        return false;
    }
    return true;
}

} // namespace quendix
