/*
 * Shows four tabs of apparel settings and hides those for which the user lacks the right. The
 * caller runs Prepare first, which sets the visible tabs, loads the data and picks the page, and
 * shows the window only if it returned true. After that the tab signal reloads the colour and size
 * lists, while a choice in the formula box is stored at once, without a save button. Edits on the
 * three list pages are saved by those pages themselves, and canClose holds the window open until
 * they are done.
 */
#include "client/masterdata/TFRM_VQ_CM_PRINT_SET.h"

#include "client/masterdata/AttributeListPage.h"
#include "client/masterdata/BarcodeFormula.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/SizeLayersPage.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

constexpr int PrintSetModule = 265;

} // namespace

TFRM_VQ_CM_PRINT_SET::TFRM_VQ_CM_PRINT_SET(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_pages(new QTabWidget(this))
    , m_formula(new QComboBox(this))
    , m_colours(new AttributeListPage(1, this))
    , m_sizes(new AttributeListPage(2, this))
    , m_layers(new SizeLayersPage(this))
{
    setObjectName(QStringLiteral("TFRM_VQ_CM_PRINT_SET"));
    setWindowTitle(QStringLiteral("服装属性设置"));
    SetTag(PrintSetModule);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_formula->setObjectName(QStringLiteral("cbBarcodeFormula"));
    m_formula->addItems(BarcodeFormulaChoices());
    m_formula->setCurrentIndex(-1);

    auto *formulaPage = new QWidget(this);
    formulaPage->setObjectName(QStringLiteral("FormulaPage"));
    auto *formulaLayout = new QFormLayout(formulaPage);
    m_formula->setParent(formulaPage);
    formulaLayout->addRow(QStringLiteral("服装条码生成格式:"), m_formula);

    m_pages->addTab(formulaPage, QStringLiteral("服装全局参数设置"));
    m_pages->addTab(m_colours, QStringLiteral("服装所有颜色"));
    m_pages->addTab(m_sizes, QStringLiteral("服装所有尺码"));
    m_pages->addTab(m_layers, QStringLiteral("服装尺码多层标题设置"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("btExit"));
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    // The activated signal comes only from a choice by the user. The setCurrentIndex calls in
    // Prepare and formulaChosen therefore store nothing.
    connect(m_formula, &QComboBox::activated, this, [this](int Index) { formulaChosen(Index); });
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int Index) { pageChanged(Index); });
}

TFRM_VQ_CM_PRINT_SET::~TFRM_VQ_CM_PRINT_SET() = default;

// A failed load is shown but still gives true, so the window opens with what could be read; false
// means only that no page is allowed.
bool TFRM_VQ_CM_PRINT_SET::Prepare(int PageIndex)
{
    bool any = false;
    for (int page = 0; page < 4; ++page) {
        // The right item is the tab index plus one: the sizes on tab 2 need item 3, as listed in
        // TFRM_VQ_CM_PRINT_SETClass::GetRightsList.
        const bool allowed = GET_HASQX(PrintSetModule, page + 1);
        m_pages->setTabVisible(page, allowed);
        any = any || allowed;
    }
    if (!any) {
        ShowError(QStringLiteral("对不起，您的权限不够"));
        return false;
    }
    // A stored formula that is not among the choices gives index -1 and leaves the box empty.
    m_formula->setCurrentIndex(BarcodeFormulaChoices().indexOf(StoredBarcodeFormula()));
    try {
        m_layers->Load();
        // Without the block, a change of tab here would load the list through currentChanged and
        // then a second time through the call below. The call is needed because no signal comes
        // when the page is already the current one.
        const QSignalBlocker block(m_pages);
        int page = PageIndex >= 0 && PageIndex < 4 ? PageIndex : 0;
        // A hidden page gives way to the first visible one. With only items 2 and 4 granted and
        // PageIndex 2, tab 2 is hidden and the search stops at tab 1. It finds a page in any case,
        // since Prepare has returned already when none is allowed.
        if (!m_pages->isTabVisible(page))
            for (page = 0; page < 4 && !m_pages->isTabVisible(page); ++page) { }
        m_pages->setCurrentIndex(page);
        pageChanged(page);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    return true;
}

// Colours and sizes are read again each time their tab is entered; the size layers are loaded once
// in Prepare, and the formula tab has no list.
void TFRM_VQ_CM_PRINT_SET::pageChanged(int Index)
{
    try {
        if (Index == 1)
            m_colours->Load();
        else if (Index == 2)
            m_sizes->Load();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// The separator, the menu and its items belong to Memo and go with it. They are added as actions
// of the editor widget, not of the window.
void TFRM_VQ_CM_PRINT_SET::AddExampleMenu(TFRM_MEMO &Memo)
{
    auto *separator = new QAction(&Memo);
    separator->setSeparator(true);
    Memo.Memo()->addAction(separator);
    auto *menu = new QMenu(QStringLiteral("缺省公式"), &Memo);
    menu->setObjectName(QStringLiteral("ExampleMenu"));
    const std::vector<BarcodeFormulaExample> &examples = BarcodeFormulaExamples();
    for (size_t i = 0; i < examples.size(); ++i) {
        // The captions hold no "&", so no accelerator is made of them.
        QAction *item = menu->addAction(examples[i].caption);
        item->setObjectName(QStringLiteral("Example%1").arg(i + 1));
        // The lambda runs long after this function has returned, so it takes its own copy of the
        // formula text. The editor as context object ends the connection when it is destroyed.
        const QString formula = examples[i].formula;
        QPlainTextEdit *editor = Memo.Memo();
        QObject::connect(item, &QAction::triggered, editor, [editor, formula] {
            // The question comes first because setPlainText replaces the whole text and also
            // clears the undo history, so the user could not get his formula back.
            if (AskOkCancel(QStringLiteral("程序将会用实例代码覆盖公式内容，是否继续？"), QuestionIcon::Warning))
                editor->setPlainText(formula);
        });
    }
    Memo.Memo()->addAction(menu->menuAction());
}

// A built-in choice is stored and put in force at once; the custom choice first opens the editor
// for its text. In both cases storing comes before SetBarcodeFormula, so a store that throws
// leaves the formula in force as it was.
void TFRM_VQ_CM_PRINT_SET::formulaChosen(int Index)
{
    const QStringList choices = BarcodeFormulaChoices();
    if (Index < 0 || Index >= choices.size())
        return;
    try {
        if (choices.at(Index) != CustomFormulaChoice()) {
            StoreBarcodeFormula(choices.at(Index));
            SetBarcodeFormula(choices.at(Index));
            return;
        }
        TFRM_MEMO memo(this);
        memo.setWindowTitle(QStringLiteral("设置自定义条码公式"));
        memo.Memo()->setPlainText(StoredCustomFormula());
        AddExampleMenu(memo);
        if (memo.exec() != QDialog::Accepted) {
            // Nothing stored: the box shows the formula still in force.
            m_formula->setCurrentIndex(choices.indexOf(StoredBarcodeFormula()));
            return;
        }
        // The text goes before the choice: if storing it throws, the stored choice does not yet
        // point to a custom formula that was not saved.
        StoreCustomFormula(memo.Memo()->toPlainText());
        StoreBarcodeFormula(CustomFormulaChoice());
        SetBarcodeFormula(CustomFormulaChoice());
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// The formula page is not asked, because its choices are stored the moment they are made and leave
// nothing pending.
bool TFRM_VQ_CM_PRINT_SET::canClose()
{
    if (m_colours->Panel()->IsEditing() || m_sizes->Panel()->IsEditing() || m_layers->IsEditing()) {
        ShowWarning(QStringLiteral("请保存后退出!"));
        return false;
    }
    return true;
}

} // namespace quendix
