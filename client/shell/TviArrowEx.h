#pragma once

#include "client/shell/TviArrow.h"

namespace quendix {

// The arrow through the middle of its rectangle for the straight
// directions, as the navigator's connectors need.
class TviArrowEx final : public TviArrow
{
    Q_OBJECT

public:
    using TviArrow::TviArrow;

protected:
    void DrawArrow(QPainter &Painter, QPoint From, QPoint To, bool AtEnd, QPoint Tip) override;
};

} // namespace quendix
