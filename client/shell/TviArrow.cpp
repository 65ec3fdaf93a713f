/*
 * Paints a line between two corners of the widget and a filled triangle at one or both ends, and
 * passes mouse events on as signals. The setters store a value and request a repaint. paintEvent
 * then picks the end points from the direction and calls the virtual DrawArrow once for each head,
 * which gets its corners from HeadPoints and keeps them for LastHead.
 */
#include "client/shell/TviArrow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <numbers>

namespace quendix {

TviArrow::TviArrow(QWidget *parent)
    : QWidget(parent)
{
    resize(100, 60);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events would come only while a button is held.
    setMouseTracking(true);
}

void TviArrow::SetLineWidth(uint16_t Value)
{
    // A zero width would make both w and h 0 in HeadPoints and leave w / h undefined.
    if (Value == 0)
        return;
    m_lineWidth = Value;
    update();
}

void TviArrow::SetThicknessRate(uint16_t Value)
{
    if (Value == 0)
        return;
    m_thicknessRate = Value;
    update();
}

void TviArrow::SetHeadLengthRate(uint16_t Value)
{
    if (Value == 0)
        return;
    m_headLengthRate = Value;
    update();
}

void TviArrow::SetArrowPosition(TArrowPosition Value)
{
    m_position = Value;
    update();
}

void TviArrow::SetArrowDirection(TArrowDirection Value)
{
    m_direction = Value;
    update();
}

void TviArrow::SetColor(const QColor &Value)
{
    m_color = Value;
    update();
}

std::array<QPoint, 3> TviArrow::HeadPoints(QPoint From, QPoint To, bool AtEnd, QPoint Tip) const
{
    // w is the width of the head's base and h its length; r and half are the distance and angle
    // from the tip to a base corner. With the default 1, 10 and 2, w is 10 and h is 20, so a start
    // head at (0, 0) on a horizontal line has its other corners at (20, 5) and (20, -5).
    const double w = double(m_lineWidth) * m_thicknessRate;
    const double h = w * m_headLengthRate;
    const double r = std::sqrt(w * w / 4 + h * h);
    const double half = std::atan(w / h / 2);
    // A vertical line has no finite slope, so its angle is set directly. atan cannot tell a
    // direction from its opposite: the result fits lines running rightwards or straight down, as
    // those from paintEvent do.
    double a = From.x() == To.x() ? std::numbers::pi / 2
                                  : std::atan(double(To.y() - From.y()) / double(To.x() - From.x()));
    // Half a turn makes the head at the far end extend back towards From.
    if (AtEnd)
        a -= std::numbers::pi;
    auto corner = [&](double angle) {
        return QPoint(static_cast<int>(std::lround(Tip.x() + r * std::cos(angle))),
                      static_cast<int>(std::lround(Tip.y() + r * std::sin(angle))));
    };
    return {Tip, corner(a + half), corner(a - half)};
}

void TviArrow::DrawArrow(QPainter &Painter, QPoint From, QPoint To, bool AtEnd, QPoint Tip)
{
    // The right and bottom edges lie one past the last pixel, so the line is moved inside. Both
    // ends move alike and the angle stays the same.
    if (m_direction == TArrowDirection::adRightToRight) {
        From.rx() -= 1;
        To.rx() -= 1;
    } else if (m_direction == TArrowDirection::adBottomToBottom) {
        From.ry() -= 1;
        To.ry() -= 1;
    }
    m_head = HeadPoints(From, To, AtEnd, Tip);
    Painter.setPen(QPen(m_color, m_lineWidth));
    Painter.drawLine(From, To);
    // An outline would widen the triangle beyond the computed corners.
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(m_color);
    Painter.drawPolygon(QPolygon({m_head[0], m_head[1], m_head[2]}));
}

void TviArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    // The far edges are the width and height, as the connectors are laid out.
    const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
    QPoint from, to;
    switch (m_direction) {
    case TArrowDirection::adTopToTop: from = {L, T}; to = {R, T}; break;
    case TArrowDirection::adTopToBottom: from = {L, T}; to = {R, B}; break;
    case TArrowDirection::adBottomToTop: from = {L, B}; to = {R, T}; break;
    case TArrowDirection::adBottomToBottom: from = {L, B}; to = {R, B}; break;
    case TArrowDirection::adLeftToLeft: from = {L, T}; to = {L, B}; break;
    case TArrowDirection::adRightToRight: from = {R, T}; to = {R, B}; break;
    }
    // apBoth passes both tests; the end head is drawn second and is the one LastHead then returns.
    if (m_position != TArrowPosition::apRight)
        DrawArrow(p, from, to, false, from);
    if (m_position != TArrowPosition::apLeft)
        DrawArrow(p, from, to, true, to);
}

void TviArrow::enterEvent(QEnterEvent *Event)
{
    QWidget::enterEvent(Event);
    Q_EMIT mouseEntered(this);
}

void TviArrow::leaveEvent(QEvent *Event)
{
    QWidget::leaveEvent(Event);
    Q_EMIT mouseLeft(this);
}

void TviArrow::mousePressEvent(QMouseEvent *Event)
{
    QWidget::mousePressEvent(Event);
    Q_EMIT mousePressed(this, Event->button(), Event->modifiers(), Event->position().toPoint());
}

void TviArrow::mouseMoveEvent(QMouseEvent *Event)
{
    QWidget::mouseMoveEvent(Event);
    Q_EMIT mouseMoved(this, Event->buttons(), Event->modifiers(), Event->position().toPoint());
}

void TviArrow::mouseReleaseEvent(QMouseEvent *Event)
{
    QWidget::mouseReleaseEvent(Event);
    Q_EMIT mouseReleased(this, Event->button(), Event->modifiers(), Event->position().toPoint());
    // A release outside still arrives here after a press inside, but does not count as a click.
    // mouseReleased comes before clicked.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        Q_EMIT clicked();
}

void TviArrow::mouseDoubleClickEvent(QMouseEvent *Event)
{
    Q_EMIT doubleClicked(this);
    QWidget::mouseDoubleClickEvent(Event); // the second click's press
}

} // namespace quendix
