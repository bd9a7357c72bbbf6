// The small animation at the right of the bar: 64 frames in four phases (0: frames 0-18,
// 1: 19-33, 2: 34-48, 3: 49-63), drawn by the program. A phase either loops or stands still on
// its first frame.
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
    bool IsPlaying() const { return m_timer.isActive(); }
    static int FirstFrame(int phase);
    static int LastFrame(int phase);

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_frame = 0;
    int m_first = 0;
    int m_last = 0;
};
