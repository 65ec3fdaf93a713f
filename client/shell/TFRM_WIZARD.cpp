/*
 * Builds the navigator from a table of menu numbers and ties it to the main menu. The constructor
 * makes the side bar and has buildPage turn each table entry into a page, collecting the buttons
 * in m_speedButtons and the arrows in m_flows. BindToMenu runs last, since it walks both lists to
 * set visibility, captions and clicks. The retail setting buttons instead call a handler shared by
 * the whole process, which SetRetailSettings installs.
 */
#include "client/shell/TFRM_WIZARD.h"

#include "client/core/ClientSettings.h"
#include "client/core/SessionValues.h"
#include "client/shell/TMAINFORM.h"
#include "client/shell/TviArrowEx.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Serves two tables: in pageDefs the tag is a main-menu number, in the side bar it is the number
// of the page to show.
struct FlowButton {
    const char *caption;
    int tag;
};

// The flow is ordered, as arrows join its steps; the queries are plain grid buttons and carry only
// their number.
struct PageDef {
    std::vector<FlowButton> flow;
    std::vector<int> queries;
};

// Entry 0 describes page 1. The flow captions stand only until BindToMenu replaces them with the
// menu item's text. A number may occur on several pages, such as 2069 on pages 1, 2, 4 and 6, and
// gets a separate button on each.
const std::vector<PageDef> &pageDefs()
{
    static const std::vector<PageDef> pages = {
        {{{"进货合同", 89}, {"进货开单", 96}, {"进货退回", 97}, {"进退收款", 109}, {"进退开票", 135}, {"进货付款", 106}, {"进货收票", 110}},
         {2003, 2004, 2005, 2006, 2039, 2043, 2092, 2045, 2048, 2075, 2052, 2057, 2059, 2062, 2063, 2069, 2115, 2121, 262, 68, 60, 12, 56, 265}},
        {{{"销售合同", 92}, {"销售开单", 98}, {"销售收款", 107}, {"销售开票", 111}, {"销售退回", 99}, {"销退付款", 108}, {"销退收票", 134}},
         {2010, 2011, 2012, 2013, 2040, 2043, 2093, 2046, 2047, 2091, 2076, 2053, 2057, 2058, 2061, 2064, 2069, 2114, 2122, 2201, 262, 178, 60, 12, 56}},
        {{{"会员卡管理", 126}, {"零售开单", 125}, {"零售后台控制", 129}},
         {2025, 2026, 2042, 2051, 2094, 2054, 2055, 2056, 2047, 2073, 2088, 2123}},
        {{{"其它出库", 120}, {"其它入库", 121}, {"商品移库", 105}, {"商品盘点", 123}, {"申请调货", 100}},
         {2029, 2082, 2034, 2069, 2032, 2057, 2051, 2124}},
        {{{"预收款", 113}, {"预付款", 112}}, {2027, 2028, 2075, 2047, 2048, 2076, 2091, 2049, 2061, 2062}},
        {{{"公司调拨", 122}}, {2027, 2028, 2087, 2075, 2047, 2048, 2069}},
        {{{"服装款式设置", 262}, {"供应商资料(期初)", 68}, {"人员档案", 181}, {"客户资料(期初)", 178}, {"库房货位资料", 56},
          {"公司部门机构", 90}, {"服装属性设置", 265}},
         {}},
        {{}, {151, 165, 267, 266}},
        {{{"备份恢复", 72}, {"口令设置", 73}, {"操作日志", 74}, {"系统参数", 3}, {"人员档案", 181}}, {}},
        {{}, {}},
    };
    return pages;
}

// The member-card setting buttons of page 8 open windows of the retail
// back office, which only borrow the visibility of menu item 129.
const char *const kRetailSettings[] = {"会员卡种类设置", "商品分类折扣设置", "商品折扣设置"};

// Empty until a handler is installed, so it has to be tested before it is called.
TFRM_WIZARD::RetailSetting &retailSettings()
{
    static TFRM_WIZARD::RetailSetting open;
    return open;
}

} // namespace

// The buttons look the handler up at each click, so it may be installed or replaced after the
// window was built.
void TFRM_WIZARD::SetRetailSettings(RetailSetting Open)
{
    retailSettings() = std::move(Open);
}

TFRM_WIZARD::TFRM_WIZARD(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_pages(new QStackedWidget(this))
    , m_showNext(new QCheckBox(QStringLiteral("下次启动显示"), this))
{
    setObjectName(QStringLiteral("FRM_WIZARD"));
    setWindowTitle(QStringLiteral("导航界面"));
    m_pages->setObjectName(QStringLiteral("Pages"));
    m_showNext->setObjectName(QStringLiteral("CB_SHOWNEXT"));

    auto *bar = new QToolBox(this);
    bar->setObjectName(QStringLiteral("OutlookBar"));
    bar->setFixedWidth(120);
    const std::vector<std::pair<const char *, std::vector<FlowButton>>> groups = {
        {"业务系统", {{"采购管理", 1}, {"批发管理", 2}, {"零售管理", 3}, {"库房管理", 4}, {"财务管理", 5}, {"连锁管理", 6}}},
        {"初始数据", {{"基础资料", 7}, {"业务设置", 8}}},
        {"系统管理", {{"系统设置", 9}}},
    };
    for (const auto &[caption, buttons] : groups) {
        auto *group = new QWidget(bar);
        auto *v = new QVBoxLayout(group);
        for (const FlowButton &b : buttons) {
            auto *button = new QToolButton(group);
            button->setText(QString::fromUtf8(b.caption));
            button->setObjectName(QStringLiteral("BAR_%1").arg(b.tag));
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setMinimumWidth(96);
            // The tag is copied into the lambda because b refers to the local groups table, which
            // is gone once the constructor returns.
            connect(button, &QToolButton::clicked, this, [this, tag = b.tag] { ShowPage(tag); });
            v->addWidget(button);
        }
        v->addStretch();
        bar->addItem(group, QString::fromUtf8(caption));
    }
    // The side bar offers pages 1 to 9; page 10 can be reached only through ShowPage.
    for (int page = 1; page <= 10; ++page)
        m_pages->addWidget(buildPage(page));

    auto *right = new QVBoxLayout;
    right->addWidget(m_pages, 1);
    right->addWidget(m_showNext);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(right, 1);

    m_showNext->setChecked(ClientSettings(Session().PUB_Dlfs).ShowNavigator());
    // The clicked signal comes from the user and not from setChecked, so loading the setting above
    // does not write it back. A failed save is shown here, as the exception must not leave the
    // slot.
    connect(m_showNext, &QCheckBox::clicked, this, [](bool On) {
        try {
            ClientSettings(Session().PUB_Dlfs).SetShowNavigator(On);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    setFixedSize(860, 520);
    // Must follow the page loop: before it there are no buttons or arrows to bind.
    BindToMenu();
}

// Takes the page number counted from 1 and stores it as the object name, by which ShowPage finds
// the page again.
QWidget *TFRM_WIZARD::buildPage(int Page)
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QString::number(Page));
    auto *v = new QVBoxLayout(page);
    if (Page > static_cast<int>(pageDefs().size()))
        return page;
    const PageDef &def = pageDefs()[Page - 1];
    // Every button made here enters m_speedButtons, so BindToMenu will handle it and read its Tag
    // property. Placing it in a layout is left to the caller.
    auto addButton = [this](QWidget *Parent, const QString &Caption, int Tag) {
        auto *b = new QToolButton(Parent);
        b->setText(Caption);
        b->setProperty("Tag", Tag);
        b->setObjectName(QStringLiteral("SB_%1").arg(Tag));
        b->setMinimumSize(96, 32);
        m_speedButtons.push_back(b);
        return b;
    };
    if (!def.flow.empty()) {
        // A long flow goes on in a second row, led into by an arrow at its
        // start: side by side its steps would not fit the page and the
        // layout would push arrows over the captions.
        constexpr size_t stepsPerRow = 4;
        QHBoxLayout *flow = nullptr;
        std::vector<std::pair<QWidget *, QToolButton *>> steps;
        for (size_t i = 0; i < def.flow.size(); ++i) {
            // Steps 0 and 4 open a row, so the seven steps of page 1 stand as four and three. The
            // stretch packs a finished row to the left; the last row gets its stretch after the
            // loop.
            if (i % stepsPerRow == 0) {
                if (flow)
                    flow->addStretch();
                flow = new QHBoxLayout;
                v->addLayout(flow);
            }
            // Stays null for the first step, which nothing leads to; BindToMenu tests for that.
            TviArrowEx *arrow = nullptr;
            if (i > 0) {
                arrow = new TviArrowEx(page);
                arrow->SetLineWidth(4);
                arrow->SetThicknessRate(2);
                arrow->SetHeadLengthRate(3);
                arrow->SetArrowPosition(TArrowPosition::apRight);
                arrow->SetArrowDirection(TArrowDirection::adTopToTop);
                arrow->setFixedSize(28, 27);
                flow->addWidget(arrow);
            }
            QToolButton *b = addButton(page, QString::fromUtf8(def.flow[i].caption), def.flow[i].tag);
            // Widens the button to its caption where that needs more than the minimum of 96, so
            // the row cannot squeeze the text.
            b->setMinimumWidth(std::max(b->minimumWidth(), b->sizeHint().width()));
            flow->addWidget(b);
            steps.emplace_back(arrow, b);
        }
        flow->addStretch();
        m_flows.push_back(std::move(steps));
    }
    if (!def.queries.empty() || Page == 8) {
        auto *box = new QGroupBox(Page == 8 ? QStringLiteral("销售") : QStringLiteral("查询及基础资料"), page);
        auto *grid = new QGridLayout(box);
        int n = 0;
        for (int tag : def.queries) {
            // Five buttons to a row: the eighth, with n = 7, lands in row 1, column 2.
            grid->addWidget(addButton(box, QString::number(tag), tag), n / 5, n % 5);
            ++n;
        }
        v->addWidget(box);
    }
    if (Page == 8) {
        auto *box = new QGroupBox(QStringLiteral("零售"), page);
        auto *row = new QHBoxLayout(box);
        for (const char *caption : kRetailSettings) {
            QToolButton *b = addButton(box, QString::fromUtf8(caption), 129);
            // Taken before the button is added to the row, so the three buttons get 0, 1 and 2,
            // the numbers the installed handler expects.
            const int setting = row->count();
            // Replaces the name SB_129, which all three would otherwise share.
            b->setObjectName(QStringLiteral("SB_RETAIL_%1").arg(setting));
            // Tells BindToMenu to take only the visibility from menu item 129 and leave the
            // caption and click alone.
            b->setProperty("OwnHandler", true);
            connect(b, &QToolButton::clicked, this, [setting] {
                try {
                    if (!retailSettings())
                        throw Exception(QStringLiteral("对不起，零售后台的设置窗口在这个版本中还不能使用"));
                    retailSettings()(setting);
                } catch (const Exception &e) {
                    ShowApplicationException(e);
                }
            });
            row->addWidget(b);
        }
        v->addWidget(box);
    }
    v->addStretch();
    return page;
}

void TFRM_WIZARD::BindToMenu()
{
    // Without a main window no item is found and all the buttons are hidden. Captions and
    // visibility are copied as they are now; later changes in the menu do not reach the buttons by
    // themselves.
    TMAINFORM *main = TMAINFORM::Instance();
    for (QToolButton *b : m_speedButtons) {
        const int tag = b->property("Tag").toInt();
        QAction *item = main ? main->FindMenuItemByTag(tag) : nullptr;
        if (!item) {
            b->setVisible(false);
            continue;
        }
        b->setVisible(item->isVisible());
        if (b->property("OwnHandler").toBool())
            continue;
        b->setText(item->text());
        // With main as the context object, Qt drops the connection when the main window is
        // destroyed. The caption is read at the click, so it is the one then on the button.
        connect(b, &QToolButton::clicked, main, [main, tag, b] { main->RunMenuNumber(tag, b->text()); });
    }
    // An arrow goes from a shown step to a shown one, or not at all.
    for (const auto &steps : m_flows) {
        // True once an earlier step of this flow is shown. If the second of three steps is hidden,
        // its arrow goes too and the third step's arrow then leads from the first. If the first is
        // hidden, the second stands without an arrow.
        bool before = false;
        for (const auto &[arrow, step] : steps) {
            // isVisible would be false for every step here, because the constructor binds before
            // the window is shown; isHidden reflects only what setVisible was told above.
            const bool shown = !step->isHidden();
            if (arrow)
                arrow->setVisible(shown && before);
            before = before || shown;
        }
    }
}

// Goes by object name and not by position. A number without a page, such as 11, falls through to
// the first page.
void TFRM_WIZARD::ShowPage(int Tag)
{
    for (int i = 0; i < m_pages->count(); ++i) {
        if (m_pages->widget(i)->objectName() == QString::number(Tag)) {
            m_pages->setCurrentIndex(i);
            return;
        }
    }
    m_pages->setCurrentIndex(0);
}

} // namespace quendix
