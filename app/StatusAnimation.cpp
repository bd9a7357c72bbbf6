#include "app/StatusAnimation.h"

#include <QPainter>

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
} // namespace

CStatusAnimation::CStatusAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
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

void CStatusAnimation::UpdateTimer() {
    // A minimised window's widgets may still count as visible; its state says it is not shown.
    const bool onScreen = isVisible() && !(window()->windowState() & Qt::WindowMinimized);
    if (m_playing && onScreen) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

void CStatusAnimation::showEvent(QShowEvent*) { UpdateTimer(); }

// Hidden, or minimised by the window system (which leaves the widgets visible as far as they
// know): nothing to move until it is shown again.
void CStatusAnimation::hideEvent(QHideEvent*) { m_timer.stop(); }

void CStatusAnimation::paintEvent(QPaintEvent*) {
    // Eight dots round a circle; the bright one walks round with the frame number.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = PhaseColour(m_frame);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 4;
    const int lead = m_frame % 8;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        QColor dot = colour;
        dot.setAlphaF(i == lead ? 1.0 : 0.25 + 0.05 * ((i - lead + 8) % 8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)),
                            2.2, 2.2);
    }
}
