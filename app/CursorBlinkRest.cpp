#include "app/CursorBlinkRest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimerEvent>

#include <utility>

CCursorBlinkRest::CCursorBlinkRest(std::chrono::milliseconds restAfter) : m_restAfter(restAfter) {
    // Someone else setting the flash time while the cursors rest (the platform, a setting) means
    // it is theirs to keep: they blink again at it, until the next rest.
    QObject::connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
                     [this] {
                         if (m_setting || !m_resting)
                             return;
                         m_resting = false;
                         m_sinceInput.start();
                         CountDown(m_restAfter);
                     });
    QCoreApplication::instance()->installEventFilter(this);
    m_sinceInput.start();
    CountDown(m_restAfter);
}

CCursorBlinkRest::~CCursorBlinkRest() {
    if (m_resting && QCoreApplication::instance())
        SetFlashTime(m_savedFlashTime);
}

void CCursorBlinkRest::Rest() {
    m_timer.stop();
    if (m_resting)
        return;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // A cursor that never blinks has nothing to stop (and 0 is no value to put back later).
    if (flashTime <= 0)
        return;
    m_savedFlashTime = flashTime;
    m_resting = true;
    SetFlashTime(0);
}

bool CCursorBlinkRest::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    // A key a shortcut takes never arrives as a press; its shortcut override does.
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        Input();
        break;
    default:
        break;
    }
    return false;
}

void CCursorBlinkRest::Input() {
    m_sinceInput.start();
    if (m_resting) {
        m_resting = false;
        SetFlashTime(m_savedFlashTime);
    }
    if (!m_timer.isActive())
        CountDown(m_restAfter);
}

void CCursorBlinkRest::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    const std::chrono::milliseconds since(m_sinceInput.elapsed());
    if (since >= m_restAfter)
        Rest();
    else
        CountDown(m_restAfter - since);
}

void CCursorBlinkRest::CountDown(std::chrono::milliseconds left) {
    // A little late is no matter: the wake may join another.
    m_timer.start(int(left.count()), Qt::CoarseTimer, this);
}

void CCursorBlinkRest::SetFlashTime(int ms) {
    const bool setting = std::exchange(m_setting, true);
    QGuiApplication::styleHints()->setCursorFlashTime(ms);
    m_setting = setting;
}
