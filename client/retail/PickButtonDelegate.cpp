/*
 * Paints table cells with a small square button at the right edge and turns a left-button release
 * on that square into a call of the pick callback. Painting and clicking both ask the Shown
 * callback at that moment and both take the square from ButtonRect, so the place drawn and the
 * place that reacts agree. Other events go on to the base delegate.
 */
#include "client/retail/PickButtonDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace quendix {

PickButtonDelegate::PickButtonDelegate(std::function<bool()> Shown, std::function<void(const QModelIndex &)> Pick,
                                       QObject *parent)
    : QStyledItemDelegate(parent)
    , m_shown(std::move(Shown))
    , m_pick(std::move(Pick))
{
}

PickButtonDelegate::~PickButtonDelegate() = default;

QRect PickButtonDelegate::ButtonRect(const QRect &Cell)
{
    // The side is the cell height, but at most 18. QRect::right() is left + width - 1, hence the +
    // 1 below: a cell at 0,0 that is 100 wide and 24 high gives x = 99 - 18 + 1 = 82 and y = 3.
    const int side = std::min(Cell.height(), 18);
    return QRect(Cell.right() - side + 1, Cell.top() + (Cell.height() - side) / 2, side, side);
}

void PickButtonDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    // The text stands beside the button, not under it.
    const bool shown = m_shown && m_shown();
    QStyleOptionViewItem text(Option);
    if (shown)
        text.rect.setRight(ButtonRect(Option.rect).left() - 1);
    QStyledItemDelegate::paint(Painter, text, Index);
    if (!shown)
        return;
    QStyleOptionButton button;
    button.rect = ButtonRect(Option.rect);
    button.text = QStringLiteral("…");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget *widget = Option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, Painter, widget);
}

bool PickButtonDelegate::editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                                     const QModelIndex &Index)
{
    if (Event->type() == QEvent::MouseButtonRelease && m_shown && m_shown() && m_pick) {
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        if (mouse->button() == Qt::LeftButton && ButtonRect(Option.rect).contains(mouse->position().toPoint())) {
            m_pick(Index);
            // True marks the release as handled; the base delegate does not see it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
}

} // namespace quendix
