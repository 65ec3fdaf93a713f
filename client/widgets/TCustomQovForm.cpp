/*
 * Gives module windows their parameters, shortcuts and ways of being shown and closed. The
 * constructor merges the lists declared by the class object with the saved settings, and the
 * lookups then read only those merged lists. ShowForm marks the window as shown and hands it to
 * the hook, while ShowModal runs a local event loop until closed is emitted. Both ways end in
 * closeEvent, where canClose can refuse.
 */
#include "client/widgets/TCustomQovForm.h"

#include "client/widgets/FormSettings.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>

namespace quendix {

namespace {

TCustomQovForm::ShowHook &showHook()
{
    // Created on first use, so a hook can be installed before any window exists.
    static TCustomQovForm::ShowHook hook;
    return hook;
}

} // namespace

TCustomQovForm::TCustomQovForm(const TCustomQovFormClass &FormClass, QWidget *parent)
    : QWidget(parent)
    , m_class(FormClass)
{
    const int m = m_class.GetModuleId();
    SetTag(m);

    m_class.GetParamList(m_paramList);
    if (!m_paramList.IsEmpty()) {
        // Saved digits belong to lines by position, so reordering GetParamList would give a saved
        // value to another parameter. With bits "1", the lines "A=text" and "B=text" become "A=1"
        // and "B=0".
        const QString bits = ReadFormParamBits(m);
        for (int k = 0; k < m_paramList.Count(); ++k) {
            const QChar digit = k < bits.size() ? bits.at(k) : u'0';
            m_paramList.SetString(k, m_paramList.Names(k) + u'=' + digit);
            m_paramList.SetObject(k, 0);
        }
    }

    // The object of each line starts as the default code, is passed on as such, and is then
    // replaced by the code in effect.
    m_class.GetShortcutList(m_shortcutList);
    for (int i = 0; i < m_shortcutList.Count(); ++i)
        m_shortcutList.SetObject(i, ReadShortcut(m_shortcutList.Strings(i), m, m_shortcutList.Objects(i)));
}

TCustomQovForm::~TCustomQovForm() = default;

bool TCustomQovForm::GetBoolParam(const QString &Name) const
{
    const int i = m_paramList.IndexOfName(Name);
    if (i < 0)
        throw Exception(QStringLiteral("参数“") + Name + QStringLiteral("”不存在"));
    // Any value other than "1" reads as false.
    return m_paramList.ValueFromIndex(i) == QStringLiteral("1");
}

QKeySequence TCustomQovForm::CommandShortcut(const QString &Command) const
{
    // The caption must match exactly, including case, unlike the name lookup in GetBoolParam.
    for (const auto &line : m_shortcutList) {
        if (line.text == Command)
            return ShortCutToKeySequence(line.object);
    }
    return QKeySequence();
}

int TCustomQovForm::Tag() const
{
    return property("Tag").toInt();
}

void TCustomQovForm::SetTag(int Tag)
{
    setProperty("Tag", Tag);
}

bool TCustomQovForm::canClose()
{
    return true;
}

// Compares the addresses of class objects, so the caller must pass the same object the window was
// created with. Windows opened by ShowModal alone are not found, since only ShowForm sets m_shown.
TCustomQovForm *TCustomQovForm::FindShownForm(const TCustomQovFormClass &FormClass)
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets)
        if (auto *form = qobject_cast<TCustomQovForm *>(w); form && form->m_shown && &form->m_class == &FormClass)
            return form;
    return nullptr;
}

void TCustomQovForm::BringToFront()
{
    // Inside an MDI area the surrounding subwindow carries the minimised and active state, so it
    // is restored instead of this widget.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
    } else {
        if (isMinimized())
            showNormal();
        raise();
    }
    activateWindow();
}

void TCustomQovForm::ShowForm()
{
    // WA_DeleteOnClose means the window must have been created with new. m_shown is set before the
    // hook runs, so FindShownForm already finds the window from within it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_shown = true;
    if (const ShowHook &hook = showHook())
        hook(this);
    else
        show();
}

int TCustomQovForm::ShowModal()
{
    // Clears the result of an earlier run, so closing without a choice returns mrNone.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &TCustomQovForm::closed, &loop, &QEventLoop::quit);
    // Becomes null if the window is deleted while the loop runs; the members must not be touched
    // after that.
    QPointer<TCustomQovForm> self(this);
    // A form shown on its own is a dialog with its frame, in the middle of
    // the window it was opened from (or of the screen) unless placed.
    if (!parentWidget()) {
        setWindowFlag(Qt::Dialog, true);
        if (!testAttribute(Qt::WA_Moved)) {
            // Settles the size first, because centring depends on it; a size set explicitly is
            // kept.
            if (!testAttribute(Qt::WA_Resized))
                adjustSize();
            QRect frame = frameGeometry();
            if (QWidget *over = QApplication::activeWindow(); over && over != this)
                frame.moveCenter(over->frameGeometry().center());
            else if (const QScreen *screen = QGuiApplication::primaryScreen())
                frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    loop.exec(QEventLoop::DialogExec);
    if (!self)
        return mrNone;
    setWindowModality(Qt::NonModal);
    return m_modalResult;
}

void TCustomQovForm::SetModalResult(int Result)
{
    // Stored before close so that receivers of closed can read it, and taken back when canClose
    // refuses. Passing mrNone only clears the result and leaves the window open.
    m_modalResult = Result;
    if (Result != mrNone && !close())
        m_modalResult = mrNone;
}

void TCustomQovForm::SetShowHook(ShowHook Hook)
{
    showHook() = std::move(Hook);
}

void TCustomQovForm::closeEvent(QCloseEvent *event)
{
    // A refusal leaves m_shown set and emits nothing, so a modal loop keeps running.
    if (!canClose()) {
        event->ignore();
        return;
    }
    event->accept();
    m_shown = false;
    Q_EMIT closed();
}

} // namespace quendix
