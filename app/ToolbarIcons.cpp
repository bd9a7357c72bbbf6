/*
 * Paints the toolbar's pictures and the window icon in code with QPainter, so no image files are
 * needed. Image(index) has Draw pick one of nine drawings by index and paint it, antialiased, into
 * a transparent pixmap of kSize pixels; an index outside 0..8 gives a blank icon. WindowIcon draws
 * one speech-bubble design laid out on a 64-unit square and scaled to 16, 32, 48 and 64 pixels,
 * all added to one icon.
 */
#include "app/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace zephtal::toolbar_icons {
namespace {

// Every coordinate in the drawings below is in pixels of this square, from its top-left corner.
constexpr int kSize = 18;
const QColor kInk(40, 60, 90);

// Two blocks with two prongs between them: joined, the right block starts at x 10, where the
// prongs end. Apart, it moves to 13, takes another fill and gets a slanted stroke through the
// 3-pixel gap.
void Plug(QPainter& p, bool apart) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(90, 160, 90));
    p.drawRoundedRect(QRectF(2, 6, 6, 6), 1.5, 1.5);
    p.drawLine(QPointF(8, 7.5), QPointF(10, 7.5));
    p.drawLine(QPointF(8, 10.5), QPointF(10, 10.5));
    p.setBrush(apart ? QColor(200, 80, 60) : QColor(90, 160, 90));
    const double x = apart ? 13 : 10;
    p.drawRoundedRect(QRectF(x, 6, 5, 6), 1.5, 1.5);
    if (apart) {
        p.setPen(QPen(QColor(200, 40, 30), 1.5));
        p.drawLine(QPointF(10.5, 2), QPointF(12.5, 16));
    }
}

// `at` is the figure's middle: the head sits 4*scale above it, and the body spans 5*scale on
// either side of it.
void Person(QPainter& p, QPointF at, double scale, const QColor& colour) {
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawEllipse(QPointF(at.x(), at.y() - 4 * scale), 2.6 * scale, 2.6 * scale);
    QPainterPath body;
    body.moveTo(at.x() - 5 * scale, at.y() + 5 * scale);
    // Both control points sit 6*scale above the body's base, which rounds the shoulders. At scale
    // 0.9 the body is 9 pixels wide and the head's radius is 2.34.
    body.cubicTo(at.x() - 5 * scale, at.y() - 1 * scale, at.x() + 5 * scale, at.y() - 1 * scale,
                 at.x() + 5 * scale, at.y() + 5 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

// Two slightly slanted uprights crossed by two level bars, all inside 2..16.
void Hash(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 1.8));
    p.drawLine(QPointF(6, 2), QPointF(5, 16));
    p.drawLine(QPointF(12, 2), QPointF(11, 16));
    p.drawLine(QPointF(2, 6.5), QPointF(16, 6.5));
    p.drawLine(QPointF(2, 11.5), QPointF(16, 11.5));
}

// Each index draws one picture. The default draws nothing, leaving the pixmap transparent.
void Draw(QPainter& p, int index) {
    switch (index) {
    case 0:
        Plug(p, false);
        break;
    case 1:
        Plug(p, true);
        break;
    case 2:
        Hash(p, QColor(40, 110, 200));
        break;
    case 3: { // a door with an arrow going out
        p.setPen(QPen(kInk, 1.4));
        p.setBrush(QColor(210, 170, 110));
        p.drawRect(QRectF(2.5, 2.5, 7, 13));
        p.setPen(QPen(QColor(200, 60, 40), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(16, 9));
        p.drawLine(QPointF(13, 6), QPointF(16, 9));
        p.drawLine(QPointF(13, 12), QPointF(16, 9));
        break;
    }
    case 4: { // a name tag
        p.setPen(QPen(kInk, 1.3));
        p.setBrush(QColor(250, 240, 200));
        p.drawRoundedRect(QRectF(1.5, 4.5, 15, 9), 2, 2);
        p.setPen(QPen(QColor(200, 60, 40), 1.6));
        p.drawLine(QPointF(4, 8), QPointF(14, 8));
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(4, 11), QPointF(11, 11));
        break;
    }
    case 5:
        Person(p, QPointF(6, 10), 0.9, QColor(120, 170, 230));
        Person(p, QPointF(12, 11), 0.9, QColor(240, 170, 60));
        break;
    case 6: { // a list of channels
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 15, 15));
        // Rows are 4.6 apart: the marks' boxes start at y 2, 6.6 and 11.2, and their lines sit 2.5
        // lower, the last at 13.7, inside the frame that ends at 16.5.
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(QColor(40, 110, 200), 1.4));
            p.drawText(QRectF(2.5, 2 + i * 4.6, 5, 5), Qt::AlignCenter, QStringLiteral("#"));
            p.setPen(QPen(kInk, 1.2));
            p.drawLine(QPointF(8, 4.5 + i * 4.6), QPointF(15, 4.5 + i * 4.6));
        }
        break;
    }
    case 7: { // a gear
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(170, 170, 180));
        QPainterPath gear;
        // Sixteen points, 22.5 degrees apart round (9, 9), alternate between radius 8 (even i) and
        // 5.5 (odd i). That gives eight teeth.
        for (int i = 0; i < 16; ++i) {
            const double r = (i % 2) ? 5.5 : 8;
            const double a = i * M_PI / 8;
            const QPointF point(9 + r * std::cos(a), 9 + r * std::sin(a));
            i == 0 ? gear.moveTo(point) : gear.lineTo(point);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(9, 9), 2.5, 2.5);
        break;
    }
    // A filled circle with a bold 12-pixel question mark centred in it.
    case 8: {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(60, 140, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(1.5, 1.5, 15, 15), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    default:
        break;
    }
}

} // namespace

QIcon Image(int index) {
    QPixmap pixmap(kSize, kSize);
    // A new QPixmap's pixels are undefined, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter, index);
    // Painting is finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon WindowIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // At 16 pixels the factor is 0.25, so the 56-by-40 body comes out 14 by 10.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(QPen(QColor(30, 70, 140), 3));
        p.setBrush(QColor(70, 140, 230));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(4, 6, 56, 40), 12, 12);
        // The tail runs from the body's lower edge, down to (12, 58) and back up to it.
        // simplified() merges tail and body into one outline, so no pen line is drawn where they
        // overlap.
        bubble.moveTo(16, 44);
        bubble.lineTo(12, 58);
        bubble.lineTo(28, 45);
        p.drawPath(bubble.simplified());
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(30);
        p.setFont(font);
        p.setPen(Qt::white);
        // Centred on the body's rectangle alone, so the tail does not pull the letter down.
        p.drawText(QRectF(4, 6, 56, 40), Qt::AlignCenter, QStringLiteral("Z"));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace zephtal::toolbar_icons
