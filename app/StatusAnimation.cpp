#include "app/StatusAnimation.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kPhaseStart[] = {0, 19, 34, 49, 64};

// Each phase has its own colour: connecting amber, at work green, waiting blue, idle grey.
QColor PhaseColour(int frame) {
    if (frame < kPhaseStart[1])
        return QColor(235, 150, 20);
    if (frame < kPhaseStart[2])
        return QColor(40, 170, 60);
    if (frame < kPhaseStart[3])
        return QColor(40, 110, 220);
    return QColor(140, 140, 140);
}

// Eight dots round a circle on the window's background; the bright one walks round with the
// frame number.
QPixmap DrawFrame(int frame, QSize size, qreal ratio, const QBrush& background) {
    QPixmap picture(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    picture.setDevicePixelRatio(ratio);
    QPainter painter(&picture);
    painter.fillRect(QRectF(QPointF(), picture.deviceIndependentSize()), background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor colour = PhaseColour(frame);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const double radius = std::min(size.width(), size.height()) / 2.0 - 4;
    const int lead = frame % 8;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        QColor dot = colour;
        dot.setAlphaF(i == lead ? 1.0 : 0.25 + 0.05 * ((i - lead + 8) % 8));
        painter.setBrush(dot);
        painter.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)),
                            2.2, 2.2);
    }
    return picture;
}
} // namespace

CStatusAnimation::CStatusAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    // The picture covers the whole widget, so nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(kFrameMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = m_frame >= m_last ? m_first : m_frame + 1;
        update();
    });
    // A freshly opened clip stands on its first frame, as after a disconnection.
    ShowFrame(0);
}

int CStatusAnimation::FirstFrame(int phase) {
    return (phase >= 0 && phase < 4) ? kPhaseStart[phase] : -1;
}

int CStatusAnimation::LastFrame(int phase) {
    return (phase >= 0 && phase < 4) ? kPhaseStart[phase + 1] - 1 : -1;
}

void CStatusAnimation::Play(int phase) {
    if (FirstFrame(phase) < 0)
        return;
    m_first = FirstFrame(phase);
    m_last = LastFrame(phase);
    m_frame = m_first;
    m_playing = true;
    UpdateTimer();
    update();
}

void CStatusAnimation::ShowFrame(int phase) {
    m_playing = false;
    m_timer.stop();
    if (FirstFrame(phase) < 0)
        return;
    m_first = m_last = m_frame = FirstFrame(phase);
    update();
}

bool CStatusAnimation::IsFrameTimer(const QObject* object) {
    const auto* animation =
        object ? dynamic_cast<const CStatusAnimation*>(object->parent()) : nullptr;
    return animation && object == &animation->m_timer;
}

bool CStatusAnimation::CanBeSeen() const {
    // A minimised window's widgets may still count as visible; its state says it is not shown.
    if (!isVisible() || (window()->windowState() & Qt::WindowMinimized))
        return false;
    const QWindow* handle = window()->windowHandle();
    return handle && handle->isExposed();
}

void CStatusAnimation::UpdateTimer() {
    if (m_playing && CanBeSeen()) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

// The top-level window may have been made anew since the last showing (its flags changed).
void CStatusAnimation::WatchWindow() {
    QWindow* handle = window()->windowHandle();
    if (handle == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = handle;
    if (handle)
        handle->installEventFilter(this);
}

bool CStatusAnimation::eventFilter(QObject* watched, QEvent* event) {
    // The window's exposed state is already the new one when its expose event arrives.
    if (watched == m_watched && event->type() == QEvent::Expose)
        UpdateTimer();
    return false;
}

void CStatusAnimation::showEvent(QShowEvent*) {
    WatchWindow();
    UpdateTimer();
}

// Hidden, or minimised by the window system (which leaves the widgets visible as far as they
// know): nothing to move until it is shown again.
void CStatusAnimation::hideEvent(QHideEvent*) { m_timer.stop(); }

void CStatusAnimation::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        DropPictures();
        update();
    }
    QWidget::changeEvent(event);
}

void CStatusAnimation::DropPictures() {
    for (QPixmap& picture : m_pictures)
        picture = QPixmap();
}

const QPixmap& CStatusAnimation::FramePicture(int frame) {
    // A move to a screen of another pixel ratio, or a new size, makes the kept pictures wrong.
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_picturesRatio || size() != m_picturesSize) {
        DropPictures();
        m_picturesRatio = ratio;
        m_picturesSize = size();
    }
    QPixmap& picture = m_pictures[std::size_t(std::clamp(frame, 0, kFrameCount - 1))];
    if (picture.isNull()) {
        picture = DrawFrame(frame, size(), ratio, palette().window());
        ++m_picturesDrawn;
    }
    return picture;
}

void CStatusAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, FramePicture(m_frame));
}
