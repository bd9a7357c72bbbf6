#include "app/StatusAnimation.h"

#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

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
        ShowNextFrame();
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
    for (QImage& image : m_copies)
        image = QImage();
}

void CStatusAnimation::ShowNextFrame() {
    // Painted at once, not at the window's update request (a second wake for every frame).
    if (!CopyToWindow())
        repaint();
}

// The window's own painting would open a painter on its whole backing store, work out what else
// needs painting and copy the picture; a frame changes this rectangle and nothing else, so its
// picture is copied into the store and that rectangle sent to the screen. Only where the copy is
// exactly what a painting would give: the window drawn in memory at a pixel ratio of 1, the
// widget uncovered and inside the store.
bool CStatusAnimation::CopyToWindow() {
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    if (!handle || !store || !updatesEnabled() || handle->devicePixelRatio() != 1.0 ||
        handle->surfaceType() != QSurface::RasterSurface)
        return false;
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QRect target(mapTo(top, QPoint()), size());
    if (!image->rect().contains(target) || image->depth() != 32)
        return false;
    // A sibling laid over part of it (or a parent cutting it off) needs the window's clipping.
    if (!Uncovered())
        return false;
    QImage& copy = m_copies[std::size_t(std::clamp(m_frame, 0, kFrameCount - 1))];
    if (copy.isNull() || copy.format() != image->format())
        copy = FramePicture(m_frame).toImage().convertToFormat(image->format());
    if (copy.size() != target.size())
        return false;
    const QRegion region(target);
    store->beginPaint(region);
    // beginPaint may hand out another image (one whose colours the platform swaps afterwards).
    device = store->paintDevice();
    image =
        device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const bool fits = image && image->format() == copy.format() && image->rect().contains(target);
    if (fits) {
        const std::size_t rowBytes = std::size_t(target.width()) * 4;
        for (int y = 0; y < target.height(); ++y)
            std::memcpy(image->scanLine(target.y() + y) + std::size_t(target.x()) * 4,
                        copy.constScanLine(y), rowBytes);
    }
    store->endPaint();
    if (!fits)
        return false;
    store->flush(region, handle);
    return true;
}

bool CStatusAnimation::Uncovered() const {
    QRect place = geometry(); // in the parent's coordinates, then in each ancestor's
    for (const QWidget* widget = this; !widget->isWindow();) {
        // A widget with a window of its own is flushed to that window, not to the top-level's.
        if (widget->internalWinId())
            return false;
        const QWidget* parent = widget->parentWidget();
        if (!parent || !parent->rect().contains(place))
            return false;
        // The widgets after it among its parent's children are stacked above it.
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size(); ++i) {
            const QObject* object = siblings.at(i);
            if (!object->isWidgetType())
                continue;
            const auto* sibling = static_cast<const QWidget*>(object);
            if (!sibling->isWindow() && sibling->isVisible() &&
                sibling->geometry().intersects(place))
                return false;
        }
        place.translate(parent->pos());
        widget = parent;
    }
    return true;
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
