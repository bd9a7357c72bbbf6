// The small animation at the right of the bar: 64 frames in four phases (0: frames 0-18,
// 1: 19-33, 2: 34-48, 3: 49-63), drawn by the program. A phase either loops or stands still on
// its first frame. It plays all the time the program is connected, so a frame must cost next to
// nothing: each is drawn once into a picture at the screen's pixel ratio and then only copied, the
// widget paints its whole rectangle itself (nothing behind it is repainted), a frame is copied
// straight into the window's backing store and sent to the screen where that gives what a painting
// would (else it is repainted at once, not at a later update request: one wake a frame), and it
// moves only while it can be seen: not when hidden, minimised, or when the window system says the
// window is not exposed (unmapped, on another desktop).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>

class QWindow;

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
    // Whether the object is the timer that moves a status animation's frames on (that of any
    // window), told apart from the program's other work.
    static bool IsFrameTimer(const QObject* object);
    // The window was minimised or restored: the animation stops or moves on.
    void FollowWindowState() { UpdateTimer(); }
    static int FirstFrame(int phase);
    static int LastFrame(int phase);

    // The picture painted for a frame, at the widget's size, pixel ratio and palette: drawn the
    // first time it is asked for, then kept until one of those changes.
    const QPixmap& FramePicture(int frame);
    // How many pictures have been drawn so far.
    int PicturesDrawn() const { return m_picturesDrawn; }

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CanBeSeen() const;
    void UpdateTimer();
    void WatchWindow();
    void DropPictures();
    void ShowNextFrame();
    bool CopyToWindow();
    // No other widget of the window over any of it, and inside all its parents.
    bool Uncovered() const;

    QTimer m_timer{this};
    bool m_playing = false;
    int m_frame = 0;
    int m_first = 0;
    int m_last = 0;
    // The top-level's window, whose expose events start and stop the timer.
    QPointer<QWindow> m_watched;
    std::array<QPixmap, kFrameCount> m_pictures;
    // The pictures in the format of the window's backing store, for copying straight into it.
    std::array<QImage, kFrameCount> m_copies;
    QSize m_picturesSize;
    qreal m_picturesRatio = 0;
    int m_picturesDrawn = 0;
};
