/*
 * Defers work until a window has been shown, through a one-shot helper parented to the context, so
 * deleting the context deletes the helper and drops the work. Three things can trigger it: the
 * first expose, the window's destruction, or a fallback timer. Run lets only the first through,
 * then schedules the helper's own deletion.
 */
#include "app/AfterFirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace zephtal {
namespace {

constexpr int kLatestMs = 1000;

class CAfterFirstPaint : public QObject {
public:
    CAfterFirstPaint(QWindow* window, QObject* context, std::function<void()> work)
        : QObject(context), m_window(window), m_work(std::move(work)) {
        if (m_window) {
            m_window->installEventFilter(this);
            connect(m_window, &QObject::destroyed, this, [this] { Run(); });
        }
        // Without a window there is nothing to wait for, so the work runs on the next turn of the
        // event loop.
        QTimer::singleShot(m_window ? kLatestMs : 0, this, [this] { Run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && m_window && m_window->isExposed()) {
            watched->removeEventFilter(this);
            // Painted within this delivery; the work comes after it.
            QTimer::singleShot(0, this, [this] { Run(); });
        }
        return false;
    }

private:
    void Run() {
        if (!m_work)
            return;
        // Cleared before the call, so any later trigger finds nothing to run.
        const std::function<void()> work = std::exchange(m_work, nullptr);
        if (m_window)
            m_window->removeEventFilter(this);
        deleteLater();
        work();
    }

    QPointer<QWindow> m_window;
    std::function<void()> m_work;
};

} // namespace

void AfterFirstPaint(QWidget* window, QObject* context, std::function<void()> work) {
    new CAfterFirstPaint(window ? window->windowHandle() : nullptr, context, std::move(work));
}

} // namespace zephtal
