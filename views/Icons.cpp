/*
 * Draws the program's icons with QPainter rather than loading image files. Each public function
 * hands a drawing lambda to Draw, which paints it on a transparent, antialiased 16 by 16 pixmap.
 * The result is kept in a function-local static, so the drawing runs only on the first call and
 * later calls return copies of that icon. The two pin states come from DrawPin, and User, Operator
 * and Voice all use DrawPerson in different colours, the latter two adding a badge at the top
 * right.
 */
#include "views/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace zephtal::icons {
namespace {

constexpr int kSize = 16;

// The painter is ended before the icon is made, so the pixmap holds the finished drawing.
QIcon Draw(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

// A drawing pin: round head, collar and needle; seen slanted when free, from above when pressed.
void DrawPin(QPainter& p, bool pressed) {
    const QColor head(200, 30, 30);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    // The pressed pin is the head alone, seen from above, with a small pale circle on it as a
    // highlight; there is no needle or collar.
    if (pressed) {
        p.setBrush(head);
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        p.setBrush(QColor(255, 180, 180));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(5.5, 5.5, 3, 3));
        return;
    }
    p.drawLine(QPointF(2, 14), QPointF(7, 9)); // needle
    p.setBrush(QColor(150, 150, 150));
    QPolygonF collar;
    collar << QPointF(5, 8) << QPointF(8, 11) << QPointF(10, 9) << QPointF(7, 6);
    p.drawPolygon(collar);
    p.setBrush(head);
    p.drawEllipse(QRectF(8, 2, 6, 6));
}

void DrawPerson(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    QPainterPath body;
    body.moveTo(2, 15);
    // The shoulders are one curve from the bottom left corner, up over the middle and down to the
    // bottom right, closed along the bottom edge.
    body.cubicTo(2, 8, 14, 8, 14, 15);
    body.closeSubpath();
    p.drawPath(body);
}

} // namespace

QIcon PinReleased() {
    static const QIcon icon = Draw([](QPainter& p) { DrawPin(p, false); });
    return icon;
}

QIcon PinPressed() {
    static const QIcon icon = Draw([](QPainter& p) { DrawPin(p, true); });
    return icon;
}

QIcon Close() {
    static const QIcon icon = Draw([](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
    return icon;
}

QIcon Refresh() {
    static const QIcon icon = Draw([](QPainter& p) {
        const QColor colour(20, 110, 40);
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at the top and sweeping 270 degrees leaves the top right quarter open, and the
        // arrow head is drawn there.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPolygonF head;
        head << QPointF(8, 0.5) << QPointF(12, 3) << QPointF(8, 5.5);
        p.drawPolygon(head);
    });
    return icon;
}

QIcon Channel() {
    static const QIcon icon = Draw([](QPainter& p) {
        p.setPen(QPen(QColor(30, 70, 150), 1));
        p.setBrush(QColor(120, 170, 240));
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(6, 3), QPointF(5, 13));
        p.drawLine(QPointF(11, 3), QPointF(10, 13));
        p.drawLine(QPointF(3, 6), QPointF(13.5, 6));
        p.drawLine(QPointF(2.5, 10), QPointF(13, 10));
    });
    return icon;
}

QIcon User() {
    static const QIcon icon = Draw([](QPainter& p) { DrawPerson(p, QColor(90, 150, 220)); });
    return icon;
}

QIcon Operator() {
    static const QIcon icon = Draw([](QPainter& p) {
        DrawPerson(p, QColor(230, 150, 30));
        p.setPen(QPen(QColor(140, 20, 20), 1));
        p.setBrush(QColor(255, 230, 60));
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners alternate between the outer radius 4 and the inner 1.6, 36 degrees apart
            // and starting straight up (y grows downward), to make a five-pointed star centred at
            // (11.5, 4.5); i = 0 gives the tip at (11.5, 0.5).
            const double r = (i % 2) ? 1.6 : 4.0;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(11.5 + r * std::cos(a), 4.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
    });
    return icon;
}

// A person with a speech bubble: allowed to speak in a moderated channel.
QIcon Voice() {
    static const QIcon icon = Draw([](QPainter& p) {
        DrawPerson(p, QColor(70, 170, 90));
        p.setPen(QPen(QColor(30, 90, 40), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(8.5, 0.5, 7, 5));
        QPolygonF tail;
        tail << QPointF(10, 4.5) << QPointF(9, 7) << QPointF(12, 5);
        p.drawPolygon(tail);
    });
    return icon;
}

} // namespace zephtal::icons
