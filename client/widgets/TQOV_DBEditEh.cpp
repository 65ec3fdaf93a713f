/*
 * Extends a line edit with clickable buttons inside its trailing edge, a second text with its own
 * change signal, and a double-click signal. Each button wraps a QAction, so a mouse click and the
 * shortcut both end in Click. Buttons and actions are children of the edit, which deletes them;
 * the pointers handed out must not outlive it.
 */
#include "client/widgets/TQOV_DBEditEh.h"

#include "client/widgets/ShortCutCodes.h"

#include <QAction>
#include <QIcon>
#include <QStyle>

namespace quendix {

namespace {

QIcon editButtonIcon(const QWidget &Edit, int Style)
{
    switch (Style) {
    case TEditButtonEh::ebsDropDownEh: return Edit.style()->standardIcon(QStyle::SP_ArrowDown);
    case TEditButtonEh::ebsUpDownEh: return Edit.style()->standardIcon(QStyle::SP_ArrowUp);
    case TEditButtonEh::ebsPlusEh:
        return QIcon::fromTheme(QStringLiteral("list-add"), Edit.style()->standardIcon(QStyle::SP_ArrowUp));
    case TEditButtonEh::ebsMinusEh:
        return QIcon::fromTheme(QStringLiteral("list-remove"), Edit.style()->standardIcon(QStyle::SP_ArrowDown));
    default: return Edit.style()->standardIcon(QStyle::SP_FileDialogContentsView);
    }
}

} // namespace

TEditButtonEh::TEditButtonEh(QLineEdit &Edit)
    : QObject(&Edit)
    , m_action(new QAction(editButtonIcon(Edit, ebsEllipsisEh), QString(), &Edit))
{
    Edit.addAction(m_action, QLineEdit::TrailingPosition);
    // The shortcut works just while the edit itself has the focus, so several edits in a window
    // can use the same keys.
    m_action->setShortcutContext(Qt::WidgetShortcut);
    connect(m_action, &QAction::triggered, this, [this] { Click(); });
}

TEditButtonEh::~TEditButtonEh() = default;

void TEditButtonEh::SetStyle(int Style)
{
    m_style = Style;
    if (auto *edit = qobject_cast<QWidget *>(parent()))
        m_action->setIcon(editButtonIcon(*edit, Style));
}

void TEditButtonEh::SetShortCut(int Code)
{
    m_shortCut = Code;
    m_action->setShortcut(ShortCutToKeySequence(Code));
}

// Slots are asked first; Default runs when none of them set handled. The result tells whether a
// slot handled the click, so it is false even after Default ran.
bool TEditButtonEh::Click()
{
    bool handled = false;
    Q_EMIT Clicked(this, handled);
    if (!handled && Default)
        Default();
    return handled;
}

TQOV_DBEditEh::TQOV_DBEditEh(QWidget *parent)
    : QLineEdit(parent)
{
}

TQOV_DBEditEh::~TQOV_DBEditEh() = default;

void TQOV_DBEditEh::SetBakText(const QString &Value)
{
    // Setting the same text again sends no signal, which also stops two linked fields from
    // updating each other endlessly.
    if (Value == m_bakText)
        return;
    m_bakText = Value;
    Q_EMIT BakTextChanged();
}

TEditButtonEh *TQOV_DBEditEh::Button(int Index) const
{
    return Index >= 0 && Index < ButtonCount() ? m_buttons[static_cast<size_t>(Index)] : nullptr;
}

TEditButtonEh *TQOV_DBEditEh::AddButton()
{
    m_buttons.push_back(new TEditButtonEh(*this));
    return m_buttons.back();
}

void TQOV_DBEditEh::mouseDoubleClickEvent(QMouseEvent *Event)
{
    // The base class goes first, so its word selection is in place when the slots run.
    QLineEdit::mouseDoubleClickEvent(Event);
    Q_EMIT DoubleClicked();
}

} // namespace quendix
