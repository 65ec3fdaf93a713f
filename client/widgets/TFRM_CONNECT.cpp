/*
 * Builds a dialog with up to three pages of settings and writes them back on OK. ShowRuntimeParams
 * checks the right, turns the front window's tag into a registered module or -1, and runs the
 * dialog modally. The constructor fills the pages from the class objects' lists and the saved
 * values; save walks the same lists in the same order. Position is the link throughout: box k
 * stands for digit k and shortcut field k for command k.
 */
#include "client/widgets/TFRM_CONNECT.h"

#include "client/core/SessionValues.h"
#include "client/widgets/FormSettings.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

constexpr int kRowTop = 10;
constexpr int kRowStep = 24;
constexpr int kLeft = 15;

// Returns the inner content widget, not the scroll area. As the area does not resize its content,
// whoever fills the page must also size it, or rows would be cut off.
QWidget *addPage(QTabWidget *pages, const QString &name, const QString &scrollName, const QString &caption)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(scrollName);
    auto *content = new QWidget;
    content->setObjectName(name);
    scroll->setWidget(content);
    scroll->setWidgetResizable(false);
    pages->addTab(scroll, caption);
    return content;
}

QString checkedBits(const std::vector<QCheckBox *> &checks)
{
    // The result has MaxFormParams digits however many boxes there are. With three boxes, the
    // first and third ticked, it starts with "101" and the rest stays "0".
    QString bits(MaxFormParams, u'0');
    for (size_t k = 0; k < checks.size() && k < static_cast<size_t>(MaxFormParams); ++k) {
        if (checks[k]->isChecked())
            bits[static_cast<qsizetype>(k)] = u'1';
    }
    return bits;
}

} // namespace

TFRM_CONNECT::TFRM_CONNECT(int ModuleId, const TCustomQovFormClass *ModuleClass,
                           const TCustomQovFormClass *MainClass, QWidget *parent)
    : QDialog(parent)
    , m_moduleId(ModuleId)
    , m_pages(new QTabWidget(this))
    , m_restartNote(new QLabel(QStringLiteral("参数设置后重新启动模块才能生效"), this))
{
    setObjectName(QStringLiteral("FRM_CONNECT"));
    setProperty("Tag", ModuleId);
    // ModuleClass may be null; the title is then a general one and both module lists stay empty.
    setWindowTitle(ModuleClass ? ModuleClass->GetDescription() : QStringLiteral("运行时参数设置"));
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_restartNote->setObjectName(QStringLiteral("Label1"));
    m_restartNote->hide();

    QWidget *globalPage = addPage(m_pages, QStringLiteral("TabSheet1"), QStringLiteral("ScrollBox2"),
                                  QStringLiteral("全局参数"));
    QWidget *modulePage = addPage(m_pages, QStringLiteral("TabSheet2"), QStringLiteral("ScrollBox1"),
                                  QStringLiteral("窗体参数"));
    QWidget *shortcutPage = addPage(m_pages, QStringLiteral("TabSheet3"), QStringLiteral("ScrollBox3"),
                                    QStringLiteral("窗体快捷键"));

    if (ModuleClass) {
        ModuleClass->GetParamList(m_paramList);
        ModuleClass->GetShortcutList(m_commandList);
    }

    // For module -1 both module pages stay hidden, because its parameters are the global ones and
    // appear on the first page.
    if (ModuleId != -1) {
        m_modulePageShown = !m_paramList.IsEmpty();
        if (m_modulePageShown)
            m_moduleChecks = addChecks(modulePage, m_paramList, ReadFormParamBits(ModuleId), QStringLiteral("Param"));

        m_shortcutPageShown = !m_commandList.IsEmpty();
        for (int i = 0; i < m_commandList.Count(); ++i) {
            const QString &command = m_commandList.Strings(i);
            const int defaultCode = m_commandList.Objects(i);
            // Rows are 24 pixels apart from 10, so the third command (i = 2) sits at 58.
            const int top = kRowTop + kRowStep * i;
            auto *label = new QLabel(command, shortcutPage);
            label->setGeometry(kLeft, top, 100, 21);
            auto *edit = new QKeySequenceEdit(shortcutPage);
            edit->setObjectName(QStringLiteral("HotKey") + QString::number(i));
            edit->setGeometry(kLeft + 100, top, 100, 21);
            edit->setToolTip(QStringLiteral("默认快捷键：") + ShortCutToText(defaultCode));
            // The field shows the shortcut in effect, while the tooltip names the default.
            edit->setKeySequence(ShortCutToKeySequence(ReadShortcut(command, ModuleId, defaultCode)));
            // Keeps the default code with the field, because save passes it to WriteShortcut
            // beside the chosen code.
            edit->setProperty("Tag", defaultCode);
            m_hotKeys.push_back(edit);
        }
        // Three commands give a height of 10 + 72 + 10 = 92.
        shortcutPage->resize(kLeft + 215, kRowTop + kRowStep * m_commandList.Count() + 10);
    }

    // The global page lists the parameters of module -1, taken from this class when it is that
    // module and otherwise from MainClass. If MainClass is null the page has no boxes.
    StringObjectList globalParams;
    if (ModuleId == -1)
        globalParams = m_paramList;
    else if (MainClass)
        MainClass->GetParamList(globalParams);
    m_globalChecks = addChecks(globalPage, globalParams, ReadFormParamBits(-1), QStringLiteral("Global"));

    // Pages are hidden rather than removed, so the indexes stay fixed and index 0 is the global
    // page for the handler below.
    m_pages->setTabVisible(1, m_modulePageShown);
    m_pages->setTabVisible(2, m_shortcutPageShown);
    m_pages->setCurrentIndex(0);
    // The restart note belongs to the module pages only, since global parameters reach the session
    // on saving.
    connect(m_pages, &QTabWidget::currentChanged, this,
            [this](int index) { m_restartNote->setVisible(index != 0); });

    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    connect(ok, &QPushButton::clicked, this, &TFRM_CONNECT::accept);
    connect(cancel, &QPushButton::clicked, this, &TFRM_CONNECT::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_restartNote);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    resize(420, 360);
}

// Makes one box per parameter up to MaxFormParams, with the name as caption and the description as
// tooltip. A digit missing from a short bits string counts as unticked: with bits "1", only the
// first box is ticked.
std::vector<QCheckBox *> TFRM_CONNECT::addChecks(QWidget *page, const StringObjectList &params, const QString &bits,
                                                 const QString &prefix)
{
    std::vector<QCheckBox *> checks;
    for (int i = 0; i < params.Count() && i < MaxFormParams; ++i) {
        auto *check = new QCheckBox(params.Names(i), page);
        check->setObjectName(prefix + QString::number(i));
        check->setGeometry(kLeft, kRowTop + kRowStep * i, 200, 21);
        check->setToolTip(params.ValueFromIndex(i));
        check->setChecked(i < bits.size() && bits.at(i) == u'1');
        checks.push_back(check);
    }
    page->resize(kLeft + 215, kRowTop + kRowStep * static_cast<int>(checks.size()) + 10);
    return checks;
}

void TFRM_CONNECT::save()
{
    if (m_shortcutPageShown) {
        // The constructor added one field per command in list order, so k indexes both lists.
        for (size_t k = 0; k < m_hotKeys.size(); ++k) {
            const int defaultCode = m_hotKeys[k]->property("Tag").toInt();
            WriteShortcut(m_commandList.Strings(static_cast<int>(k)), m_moduleId,
                          KeySequenceToShortCut(m_hotKeys[k]->keySequence()), defaultCode);
        }
    }
    if (m_modulePageShown)
        WriteFormParamBits(m_moduleId, checkedBits(m_moduleChecks));
    // Written even when only a module page was changed. The session is updated last, so an
    // exception from a write leaves its old options in place.
    const QString global = checkedBits(m_globalChecks);
    WriteFormParamBits(-1, global);
    UpdateSession([&global](SessionValues &s) { s.PUB_MainOptions = global; });
}

void TFRM_CONNECT::accept()
{
    // A failed save is reported and the dialog still closes as accepted; values written before the
    // failure stay written.
    try {
        save();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    QDialog::accept();
}

void ShowRuntimeParams(int FrontTag)
{
    // A second call can arrive while exec runs its event loop. The pointer clears itself when the
    // dialog is destroyed, also when an exception ends this function, so it needs no reset.
    static QPointer<TFRM_CONNECT> open;
    if (open)
        return;
    if (!HasModuleRight(-1, 7))
        throw Exception(QStringLiteral("您没有“运行时参数设置”的权限"));

    // Tag 2005 becomes 2000, while 1999 and 3000 stay as they are. A number with no registered
    // class then falls back to -1, which leaves the global page alone.
    int m = FrontTag >= 2000 && FrontTag <= 2999 ? 2000 : FrontTag;
    if (!FindQovForm(m))
        m = -1;
    TFRM_CONNECT dialog(m, FindQovForm(m), FindQovForm(-1));
    open = &dialog;
    dialog.exec();
}

} // namespace quendix
