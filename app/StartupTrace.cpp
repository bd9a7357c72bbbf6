#include "app/StartupTrace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <ctime>
#include <utility>

Q_LOGGING_CATEGORY(lcStartup, "zephtal.startup", QtWarningMsg)

namespace startup_trace {

namespace {

QElapsedTimer& Clock() {
    static QElapsedTimer clock;
    return clock;
}

std::clock_t& StartClock() {
    static std::clock_t before = 0;
    return before;
}

double Milliseconds(std::clock_t processorTime) {
    return 1000.0 * double(processorTime) / CLOCKS_PER_SEC;
}

// On the native window: its first expose is answered by painting the widgets and flushing them
// to the screen, within the expose's own delivery.
class CFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose)
            return false;
        Mark("first expose");
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        Mark("first paint flushed");
        deleteLater();
        return true;
    }
};

} // namespace

void Begin() {
    // The category is not asked yet: before the application exists that would read the logging
    // rules twice. The clocks are cheap to read either way.
    Clock().start();
    StartClock() = std::clock();
}

void Mark(const char* phase) {
    if (!Clock().isValid() || !lcStartup().isDebugEnabled())
        return;
    static bool first = true;
    if (std::exchange(first, false))
        qCDebug(lcStartup, "%6.1f ms %6.1f ms  main() began", 0.0, Milliseconds(StartClock()));
    qCDebug(lcStartup, "%6.1f ms %6.1f ms  %s", double(Clock().nsecsElapsed()) / 1e6,
            Milliseconds(std::clock()), phase);
}

void WatchFirstPaint(QWidget* window) {
    if (!lcStartup().isDebugEnabled() || !Clock().isValid() || !window || !window->windowHandle())
        return;
    window->windowHandle()->installEventFilter(new CFirstPaint(window));
}

} // namespace startup_trace
