/*
 * Paints a strip of fixed height by hand: the button colour as background, an optional bevel
 * (light on the top and left edges, dark on the bottom and right), an optional small icon at the
 * right, and one line of text that is cut with an ellipsis. IconRect, TextRect and ShownText work
 * out that layout from the present size each time they are called. Each setter only stores its
 * value and schedules a repaint.
 */
#include "views/CaptionStrip.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {
constexpr int kTextLeft = 10;
constexpr int kIconGap = 2;
} // namespace

CCaptionStrip::CCaptionStrip(QWidget* parent) : QWidget(parent) {
    // Everything is painted here; Qt's backing store composes it off screen first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(kHeight);
}

void CCaptionStrip::SetText(const QString& text) {
    // Unchanged text returns early, so setting the same caption again costs no repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CCaptionStrip::SetIcon(const QIcon& icon) {
    m_icon = icon;
    update();
}

void CCaptionStrip::SetBorder(bool border) {
    m_border = border;
    update();
}

void CCaptionStrip::SetRightMargin(int pixels) {
    m_rightMargin = pixels;
    update();
}

void CCaptionStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const QRect all = rect();
    // The whole rectangle is filled first because the widget declares itself opaque, so nothing
    // beneath it is drawn.
    painter.fillRect(all, pal.color(QPalette::Button));
    if (m_border) {
        painter.setPen(pal.color(QPalette::Light));
        painter.drawLine(all.topLeft(), all.topRight());
        painter.drawLine(all.topLeft(), all.bottomLeft());
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(all.bottomLeft(), all.bottomRight());
        painter.drawLine(all.topRight(), all.bottomRight());
    }
    const QRect icon = IconRect();
    if (!icon.isNull())
        m_icon.paint(&painter, icon);
    painter.setPen(pal.color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText());
}

QRect CCaptionStrip::IconRect() const {
    if (m_icon.isNull())
        return {};
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // For example, at width 200 with no right margin and a 16 px small icon: right() is 199, so
    // left is 199 - 0 - 2 - 16 = 181 and top is (19 - 16) / 2 = 1.
    const int left = rect().right() - m_rightMargin - kIconGap - size;
    // When the icon would reach the text's left edge or is taller than the strip, no icon is shown
    // and the text gets the full width.
    if (left <= kTextLeft || size > height())
        return {};
    return {left, (height() - size) / 2, size, size};
}

QRect CCaptionStrip::TextRect() const {
    const QRect icon = IconRect();
    const int right = icon.isNull() ? rect().right() - m_rightMargin : icon.left() - kIconGap;
    // Continuing the example, the text runs from 10 to 179 and is 169 pixels wide. A negative
    // width is clamped to 0.
    return {kTextLeft, 0, std::max(0, right - kTextLeft), height()};
}

QString CCaptionStrip::ShownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideRight, TextRect().width(), Qt::TextSingleLine);
}
