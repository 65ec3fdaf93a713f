/*
 * Checks the arrow widgets' geometry, their setters and their mouse signals without showing a
 * window. Drawing is tested by rendering into an image and sampling pixels, and head shapes
 * through the points the widgets report. Mouse events are sent straight to the widget and counted
 * by signal spies.
 */
#include "client/shell/TviArrowEx.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quendix;

namespace {

QImage render(QWidget &W)
{
    // A new QImage has undefined pixels, so it is filled white first; the background checks rely
    // on that.
    QImage image(W.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    W.render(&image);
    return image;
}

TEST(TviArrow, ExDrawsStraightArrowsThroughTheMiddle)
{
    TviArrowEx arrow;
    arrow.resize(113, 27);
    arrow.SetArrowDirection(TArrowDirection::adTopToTop);
    arrow.SetArrowPosition(TArrowPosition::apRight);
    arrow.SetLineWidth(4);
    arrow.SetThicknessRate(2);
    arrow.SetHeadLengthRate(3);
    const QImage image = render(arrow);
    // The line runs at y = 13 across the width; the head's tip ends at the right edge.
    EXPECT_EQ(image.pixelColor(20, 13), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(100, 13), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(20, 3), QColor(Qt::white));
    // The middle is 27 / 2 = 13 in whole numbers. The tip's x is the width itself, one past the
    // last pixel column, 112.
    EXPECT_EQ(arrow.LastHead()[0], QPoint(113, 13));
    // w = 8, h = 24: the head reaches 24 pixels back, 4 up and down.
    EXPECT_EQ(arrow.LastHead()[1].x(), 113 - 24);
    EXPECT_EQ(std::abs(arrow.LastHead()[1].y() - 13), 4);
}

TEST(TviArrow, ZeroSizesAreIgnoredAndBothHeadsAreDrawn)
{
    TviArrow arrow;
    EXPECT_EQ(arrow.size(), QSize(100, 60));
    arrow.SetThicknessRate(0);
    arrow.SetLineWidth(0);
    arrow.SetHeadLengthRate(0);
    EXPECT_EQ(arrow.ThicknessRate(), 10);
    EXPECT_EQ(arrow.LineWidth(), 1);
    EXPECT_EQ(arrow.HeadLengthRate(), 2);

    // A vertical line: the start head points up from its tip, the end head down.
    struct Case {
        bool atEnd;
        QPoint tip;
        int sign;
    } cases[] = {{false, {0, 0}, 1}, {true, {0, 60}, -1}};
    // The zeros left the defaults in place, so w = 1 * 10 = 10 and h = 10 * 2 = 20. At the start
    // the head's base lies at y = 20, at the end at y = 40; sign turns both distances into +20.
    for (const Case &c : cases) {
        const auto head = arrow.HeadPoints({0, 0}, {0, 60}, c.atEnd, c.tip);
        EXPECT_EQ(head[0], c.tip);
        EXPECT_EQ((head[1].y() - c.tip.y()) * c.sign, 20) << c.atEnd;
        EXPECT_EQ(std::abs(head[1].x() - head[2].x()), 10) << c.atEnd;
    }
}

TEST(TviArrow, MouseEventsReachTheirSignals)
{
    TviArrow arrow;
    QSignalSpy pressed(&arrow, &TviArrow::mousePressed);
    QSignalSpy moved(&arrow, &TviArrow::mouseMoved);
    QSignalSpy released(&arrow, &TviArrow::mouseReleased);
    QSignalSpy doubled(&arrow, &TviArrow::doubleClicked);
    QSignalSpy clicked(&arrow, &TviArrow::clicked);
    // sendEvent delivers before it returns, so the spies have counted by then and the event can
    // live on the stack.
    const auto send = [&](QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        QMouseEvent e(Type, QPointF(30, 20), QPointF(30, 20), Button, Buttons, Qt::ShiftModifier);
        QCoreApplication::sendEvent(&arrow, &e);
    };
    struct Case {
        const char *what;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        int pressed, moved, released, doubled, clicked;
    };
    const Case cases[] = {
        {"press", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 1, 0, 0, 0, 0},
        {"move without a button", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0, 1, 0, 0, 0},
        {"release", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 0, 0, 1, 0, 1},
        // The second click of a double click also counts as a press.
        {"double click", QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, 1, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts its own signals only. The release case expects a click although no left
        // press came before it.
        for (QSignalSpy *spy : {&pressed, &moved, &released, &doubled, &clicked})
            spy->clear();
        send(c.type, c.button, c.buttons);
        EXPECT_EQ(pressed.count(), c.pressed);
        EXPECT_EQ(moved.count(), c.moved);
        EXPECT_EQ(released.count(), c.released);
        EXPECT_EQ(doubled.count(), c.doubled);
        EXPECT_EQ(clicked.count(), c.clicked);
    }
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    // The double click case left its own press in the spy, so the last entry is the one just sent.
    const QList<QVariant> args = pressed.takeLast();
    EXPECT_EQ(args.at(0).value<TviArrow *>(), &arrow);
    EXPECT_EQ(args.at(1).value<Qt::MouseButton>(), Qt::RightButton);
    EXPECT_EQ(args.at(2).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(args.at(3).toPoint(), QPoint(30, 20));
}

} // namespace
