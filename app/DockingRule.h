// Docking while the main window is dragged: edges near a screen edge stick to it, and stay stuck
// until the user has pulled on them for a while, then jump free past the edge.
//
// Rectangles follow the Windows RECT meaning the rule's numbers are written in: right and bottom
// lie one past the last pixel, so width = right - left. (QRect::right() is the last pixel; use
// the conversions below.) One rule object serves the program: its counter and its memory of the
// last rectangle carry over between drags.
#pragma once

#include <QRect>

class CDockingRule {
public:
    struct Rect {
        int left;
        int top;
        int right;
        int bottom;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    struct Point {
        int x;
        int y;
    };

    // How far from an edge the window is caught, and how far past it a release puts it.
    static constexpr int kZone = 20;
    // Firings that snap before the next one releases: counts 0 … kHoldLimit snap.
    static constexpr int kHoldLimit = 10;

    // One move step: the rectangle the window manager proposes, the cursor and the work area
    // (the screen without panels), all in screen coordinates. Returns the rectangle to use.
    Rect Apply(Rect proposed, Point cursor, Rect workArea);

    int SnapCounter() const { return m_snapCounter; }
    const Rect& LastRect() const { return m_lastRect; }

private:
    int m_snapCounter = 0;
    Rect m_lastRect{-1, 0, 0, 0};
};

inline CDockingRule::Rect ToDockRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
inline QRect ToQRect(const CDockingRule::Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
