#include "app/DockingRule.h"

namespace {

using Rect = CDockingRule::Rect;

enum class Edge { Left, Right, Top, Bottom };

// A band kZone wide on one side of an edge's line: -1 the side towards smaller coordinates,
// +1 the side towards larger ones. A rule snaps the edge onto the line, or releases it to the
// far side of the band.
struct EdgeRule {
    Edge edge;
    int side;
};

// Left and top outside, then inside; right and bottom outside, then inside. The order matters:
// each rule sees the rectangle as the rules before it left it, and all share one counter.
constexpr EdgeRule kRules[] = {
    {Edge::Left, -1}, {Edge::Left, +1}, {Edge::Right, +1},  {Edge::Right, -1},
    {Edge::Top, -1},  {Edge::Top, +1},  {Edge::Bottom, +1}, {Edge::Bottom, -1},
};

// The left and top edges stick to the screen's origin, the right and bottom ones to the work
// area, so a panel at the bottom or right is not covered.
int Line(Edge edge, const Rect& workArea) {
    switch (edge) {
    case Edge::Left:
    case Edge::Top:
        return 0;
    case Edge::Right:
        return workArea.right;
    case Edge::Bottom:
        return workArea.bottom;
    }
    return 0;
}

int Position(const Rect& r, Edge edge) {
    switch (edge) {
    case Edge::Left:
        return r.left;
    case Edge::Right:
        return r.right;
    case Edge::Top:
        return r.top;
    case Edge::Bottom:
        return r.bottom;
    }
    return 0;
}

// Moves the window so the edge lies at value; the opposite edge follows, keeping the size.
Rect MoveEdge(Rect r, Edge edge, int value) {
    const int dx = edge == Edge::Left ? value - r.left : edge == Edge::Right ? value - r.right : 0;
    const int dy = edge == Edge::Top ? value - r.top : edge == Edge::Bottom ? value - r.bottom : 0;
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Strictly inside the band: an edge already on the line, or exactly at the band's far side, is
// left alone.
bool InBand(int position, int line, int side) {
    const int offset = (position - line) * side;
    return offset > 0 && offset < CDockingRule::kZone;
}

} // namespace

CDockingRule::Rect CDockingRule::Apply(Rect r, Point cursor, Rect workArea) {
    const bool left = m_lastRect.left > r.left;
    const bool right = m_lastRect.left < r.left;
    const bool up = m_lastRect.top > r.top;
    const bool down = m_lastRect.top < r.top;

    for (const EdgeRule& rule : kRules) {
        const int line = Line(rule.edge, workArea);
        if (!InBand(Position(r, rule.edge), line, rule.side))
            continue;
        if (m_snapCounter++ <= kHoldLimit) {
            r = MoveEdge(r, rule.edge, line);
        } else {
            m_snapCounter = 0;
            r = MoveEdge(r, rule.edge, line + rule.side * kZone);
        }
    }

    // A plain drag along one axis towards an edge, with the cursor over the window, ends on the
    // edge even when a later rule pushed it back off (a window nearly as wide as the screen).
    if (left + right + up + down == 1) {
        const bool cursorInWidth = cursor.x >= r.left && cursor.x <= r.right;
        const bool cursorInHeight = cursor.y >= r.top && cursor.y <= r.bottom;
        const struct {
            bool moving;
            bool cursorInside;
            Edge edge;
            int side;
        } corrections[] = {
            {left, cursorInWidth, Edge::Left, +1},
            {right, cursorInWidth, Edge::Right, -1},
            {up, cursorInHeight, Edge::Top, +1},
            {down, cursorInHeight, Edge::Bottom, -1},
        };
        for (const auto& c : corrections) {
            const int line = Line(c.edge, workArea);
            if (c.moving && c.cursorInside && InBand(Position(r, c.edge), line, c.side))
                r = MoveEdge(r, c.edge, line);
        }
    }

    m_lastRect = r;
    return r;
}
