#pragma once

#include "client/widgets/TCustomQovForm.h"

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QStackedWidget;
class QToolButton;

namespace quendix {

// The business navigator: per business area a page of document buttons
// joined by arrows and the related queries. Every numbered button copies
// the caption, visibility and click of the main-menu item with its number.
class TFRM_WIZARD final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_WIZARD)

public:
    explicit TFRM_WIZARD(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);

    // Shows page Name ("1" to "10"); an unknown name shows the first.
    void ShowPage(int Tag);
    QStackedWidget *Pages() const { return m_pages; }
    // The speed buttons with a number, of every page.
    const std::vector<QToolButton *> &SpeedButtons() const { return m_speedButtons; }
    // Borrows caption, visibility and click of the menu items.
    void BindToMenu();

    // The retail settings of page 8 (0 card types, 1 category discounts,
    // 2 goods discounts) are windows of the retail part, which installs
    // them; until then the buttons say they are not available.
    using RetailSetting = std::function<void(int Setting)>;
    static void SetRetailSettings(RetailSetting Open);

private:
    QWidget *buildPage(int Page);

    QStackedWidget *m_pages;
    QCheckBox *m_showNext;
    std::vector<QToolButton *> m_speedButtons;
    // Each page's flow in order: a step and the arrow leading to it (none
    // for the first).
    std::vector<std::vector<std::pair<QWidget *, QToolButton *>>> m_flows;
};

} // namespace quendix
