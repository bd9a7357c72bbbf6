// Text cursors blink only while the user is at work, as GNOME's do: after kRestAfter without a
// key, mouse press or input-method text anywhere in the program they stop blinking and stay
// shown; the next such input makes them blink again. A blinking cursor repaints twice a second,
// which was most of what a program left alone cost.
//
// The cursors stop through the application's cursor flash time (0: no blinking), which every
// Qt text field follows as it changes; the flash time the platform or the user chose is put back
// as it was. One for the application: its event filter sees every event, so it only looks at the
// event's type.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class CCursorBlinkRest : public QObject {
public:
    static constexpr std::chrono::milliseconds kRestAfter{10'000};

    explicit CCursorBlinkRest(std::chrono::milliseconds restAfter = kRestAfter);
    // The cursors blink again, as before.
    ~CCursorBlinkRest() override;

    // The cursors stand still now, as the time without input running out makes them; for a
    // measurement of the program at rest. Nothing changes when the flash time is 0 already.
    void Rest();
    bool IsResting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Input();
    void SetFlashTime(int ms);
    void CountDown(std::chrono::milliseconds left);

    std::chrono::milliseconds m_restAfter;
    QBasicTimer m_timer;
    // Since the last input; the timer is not moved at each key, only looked at when it fires.
    QElapsedTimer m_sinceInput;
    int m_savedFlashTime = 0;
    bool m_resting = false;
    bool m_setting = false;
};
