#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>

class QPainter;

namespace quendix {

enum class TArrowPosition { apLeft, apRight, apBoth };
enum class TArrowDirection { adTopToTop, adTopToBottom, adBottomToTop, adBottomToBottom, adLeftToLeft, adRightToRight };

// A straight arrow across the control's rectangle with a filled head at the
// start, the end or both; the navigator joins its buttons with them.
class TviArrow : public QWidget
{
    Q_OBJECT

public:
    explicit TviArrow(QWidget *parent = nullptr);

    uint16_t LineWidth() const { return m_lineWidth; }
    uint16_t ThicknessRate() const { return m_thicknessRate; }
    uint16_t HeadLengthRate() const { return m_headLengthRate; }
    TArrowPosition ArrowPosition() const { return m_position; }
    TArrowDirection ArrowDirection() const { return m_direction; }
    QColor Color() const { return m_color; }
    // 0 is ignored for the three sizes.
    void SetLineWidth(uint16_t Value);
    void SetThicknessRate(uint16_t Value);
    void SetHeadLengthRate(uint16_t Value);
    void SetArrowPosition(TArrowPosition Value);
    void SetArrowDirection(TArrowDirection Value);
    void SetColor(const QColor &Value);

    // The corners of the last head drawn.
    const std::array<QPoint, 3> &LastHead() const { return m_head; }

    // The head triangle with its tip at Tip for a line From -> To.
    std::array<QPoint, 3> HeadPoints(QPoint From, QPoint To, bool AtEnd, QPoint Tip) const;

Q_SIGNALS:
    void mouseEntered(TviArrow *Sender);
    void mouseLeft(TviArrow *Sender);
    void clicked();
    // A double click comes before the press its second click makes.
    void doubleClicked(TviArrow *Sender);
    void mousePressed(TviArrow *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint At);
    // Also without a button held.
    void mouseMoved(TviArrow *Sender, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, QPoint At);
    void mouseReleased(TviArrow *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint At);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void enterEvent(QEnterEvent *Event) override;
    void leaveEvent(QEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    virtual void DrawArrow(QPainter &Painter, QPoint From, QPoint To, bool AtEnd, QPoint Tip);

private:
    uint16_t m_lineWidth = 1;
    uint16_t m_thicknessRate = 10;
    uint16_t m_headLengthRate = 2;
    TArrowPosition m_position = TArrowPosition::apBoth;
    TArrowDirection m_direction = TArrowDirection::adTopToBottom;
    QColor m_color = Qt::black;
    std::array<QPoint, 3> m_head{};
};

} // namespace quendix
