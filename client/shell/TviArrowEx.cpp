/*
 * Moves horizontal and vertical arrows to the middle of the widget before the base class draws
 * them; at height 60, y becomes 30. Diagonal arrows keep their corners.
 */
#include "client/shell/TviArrowEx.h"

namespace quendix {

void TviArrowEx::DrawArrow(QPainter &Painter, QPoint From, QPoint To, bool AtEnd, QPoint Tip)
{
    switch (ArrowDirection()) {
    case TArrowDirection::adTopToTop:
    case TArrowDirection::adBottomToBottom:
        From.setY(height() / 2);
        To.setY(height() / 2);
        Tip.setY(height() / 2);
        break;
    case TArrowDirection::adLeftToLeft:
    case TArrowDirection::adRightToRight:
        From.setX(width() / 2);
        To.setX(width() / 2);
        // The tip moves with the line, or the head would stay at the edge.
        Tip.setX(width() / 2);
        break;
    default:
        break;
    }
    TviArrow::DrawArrow(Painter, From, To, AtEnd, Tip);
}

} // namespace quendix
