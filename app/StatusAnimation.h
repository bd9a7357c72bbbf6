// The small animation at the right of the bar: 64 frames in four phases (0: frames 0-18,
// 1: 19-33, 2: 34-48, 3: 49-63), drawn by the program. A phase either loops or stands still on
// its first frame. It moves only while it can be seen: a hidden or minimised window has nothing to
// repaint, so the program does not wake for it.
#pragma once

#include <QTimer>
#include <QWidget>

class CStatusAnimation : public QWidget {
public:
    static constexpr int kFrameCount = 64;
    static constexpr int kFrameMs = 80;

    explicit CStatusAnimation(QWidget* parent = nullptr);

    // Loops over the frames of the phase; other phases are ignored.
    void Play(int phase);
    // Stops, then stands on the first frame of the phase (other phases: only the stop).
    void ShowFrame(int phase);

    int Frame() const { return m_frame; }
    // Playing a phase, whether or not it is moving just now.
    bool IsPlaying() const { return m_playing; }
    // Moving: playing, and on screen.
    bool IsMoving() const { return m_timer.isActive(); }
    // The window was minimised or restored: the animation stops or moves on.
    void FollowWindowState() { UpdateTimer(); }
    static int FirstFrame(int phase);
    static int LastFrame(int phase);

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateTimer();

    QTimer m_timer{this};
    bool m_playing = false;
    int m_frame = 0;
    int m_first = 0;
    int m_last = 0;
};
