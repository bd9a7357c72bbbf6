/*
 * A borderless icon button of fixed size that never takes focus. It draws a raised edge while
 * hovered and a sunken edge while pressed. When pressed, the centred icon also shifts one pixel
 * down and right.
 */
#include "views/FlatButton.h"

#include <QPainter>

CFlatButton::CFlatButton(const QIcon& icon, QWidget* parent) : QAbstractButton(parent) {
    setIcon(icon);
    setIconSize(QSize(16, 16));
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
}

void CFlatButton::enterEvent(QEnterEvent* event) {
    // m_hot is set only here and cleared in leaveEvent. paintEvent reads it to draw the hover
    // edge.
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CFlatButton::leaveEvent(QEvent* event) {
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CFlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect all = rect();
    painter.fillRect(all, pal.color(QPalette::Button));
    const bool sunken = isDown();
    if (isEnabled() && (sunken || m_hot)) {
        // Light at the top left and dark at the bottom right looks raised; swapping the two looks
        // pressed.
        const QColor topLeft = pal.color(sunken ? QPalette::Dark : QPalette::Light);
        const QColor bottomRight = pal.color(sunken ? QPalette::Light : QPalette::Dark);
        painter.setPen(topLeft);
        painter.drawLine(all.topLeft(), all.topRight());
        painter.drawLine(all.topLeft(), all.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(all.bottomLeft(), all.bottomRight());
        painter.drawLine(all.topRight(), all.bottomRight());
    }
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatio(), mode);
    // The logical size is used for centring. At a pixel ratio of 2, a 16-pixel icon is a 32-pixel
    // pixmap that still lays out as 16.
    const QSize logical = pixmap.deviceIndependentSize().toSize();
    // For example, a 16-wide icon on a 20-wide button starts at x = 2.
    QPoint at((all.width() - logical.width()) / 2, (all.height() - logical.height()) / 2);
    if (sunken)
        at += QPoint(1, 1);
    painter.drawPixmap(at, pixmap);
}
