// The docking rule step by step, as the window manager's move notifications drive it.
#include "app/DockingRule.h"

#include <gtest/gtest.h>

#include <ostream>

using Rect = CDockingRule::Rect;
using Point = CDockingRule::Point;

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace {

// A 1024 × 768 screen with a 28-pixel panel at the bottom.
constexpr Rect kWorkArea{0, 0, 1024, 740};
constexpr int W = kWorkArea.right;
constexpr int B = kWorkArea.bottom;

// A 300 × 200 window with its top-left corner at (x, y).
constexpr Rect At(int x, int y) { return {x, y, x + 300, y + 200}; }
constexpr Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST(DockingRuleTest, EdgesNearTheScreenEdgesSnapOntoThem) {
    const struct {
        const char* what;
        Rect proposed;
        Rect expected;
        int firings;
    } cases[] = {
        {"far from every edge", At(400, 300), At(400, 300), 0},
        {"left inside", At(5, 300), At(0, 300), 1},
        {"left outside", At(-5, 300), At(0, 300), 1},
        {"left on the edge", At(0, 300), At(0, 300), 0},
        {"left just past the zone inside", At(20, 300), At(20, 300), 0},
        {"left just past the zone outside", At(-20, 300), At(-20, 300), 0},
        {"right outside", At(W - 300 + 5, 300), At(W - 300, 300), 1},
        {"right inside", At(W - 300 - 19, 300), At(W - 300, 300), 1},
        {"right just past the zone", At(W - 300 - 20, 300), At(W - 300 - 20, 300), 0},
        {"top inside", At(400, 19), At(400, 0), 1},
        {"top outside", At(400, -19), At(400, 0), 1},
        // Bottom against the work area, not the screen: the panel stays uncovered.
        {"bottom inside", At(400, B - 200 - 5), At(400, B - 200), 1},
        {"bottom outside", At(400, B - 200 + 5), At(400, B - 200), 1},
        {"bottom at the screen's edge", At(400, 768 - 200), At(400, 768 - 200), 0},
        {"top-left corner", At(7, -3), At(0, 0), 2},
        {"bottom-right corner", At(W - 290, B - 210), At(W - 300, B - 200), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDockingRule rule;
        // The cursor is outside the window, so only the edge rules act.
        EXPECT_EQ(rule.Apply(c.proposed, {-100, -100}, kWorkArea), c.expected);
        EXPECT_EQ(rule.SnapCounter(), c.firings);
        EXPECT_EQ(rule.LastRect(), c.expected);
    }
}

// The first firing snaps, and so do the next ten; the twelfth releases the window 20 pixels past
// the edge, on the side it was pulled towards. Then the count starts again.
TEST(DockingRuleTest, HoldingAnEdgeInTheZoneReleasesItOnTheTwelfthStep) {
    const struct {
        const char* what;
        int proposedLeft;
        int releasedLeft;
    } cases[] = {{"from inside", 5, 20}, {"from outside", -5, -20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDockingRule rule;
        for (int step = 1; step <= 11; ++step) {
            const Rect proposed = At(c.proposedLeft, 300);
            EXPECT_EQ(rule.Apply(proposed, Centre(proposed), kWorkArea), At(0, 300))
                << "step " << step;
        }
        const Rect proposed = At(c.proposedLeft, 300);
        EXPECT_EQ(rule.Apply(proposed, Centre(proposed), kWorkArea), At(c.releasedLeft, 300));
        EXPECT_EQ(rule.SnapCounter(), 0);
        EXPECT_EQ(rule.Apply(proposed, Centre(proposed), kWorkArea), At(0, 300))
            << "caught again after the release";
    }
}

// One counter for all edges: pulls on one edge bring the release at another closer, within a
// step and across steps.
TEST(DockingRuleTest, TheCounterIsSharedByAllEdges) {
    CDockingRule rule;
    for (int step = 0; step < 6; ++step)
        EXPECT_EQ(rule.Apply(At(5, 300), {-100, -100}, kWorkArea), At(0, 300));
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(rule.Apply(At(400, 5), {-100, -100}, kWorkArea), At(400, 0));
    EXPECT_EQ(rule.Apply(At(400, 5), {-100, -100}, kWorkArea), At(400, 20))
        << "the twelfth firing overall releases, though the top edge fired only six times";

    // A corner step with the count at 10: the left edge takes the last snap, the top edge
    // releases.
    for (int step = 0; step < 10; ++step)
        rule.Apply(At(400, B - 205), {-100, -100}, kWorkArea);
    ASSERT_EQ(rule.SnapCounter(), 10);
    EXPECT_EQ(rule.Apply(At(5, 5), {-100, -100}, kWorkArea), At(0, 20));
    EXPECT_EQ(rule.SnapCounter(), 0);
}

// A window 10 pixels narrower than the work area, pulled left with its left edge at 15: the
// left rule puts left at 0, the right rule then pushes right to W and so left to 10. The last
// correction brings left back to 0, but only for a drag along one axis with the cursor over the
// window.
TEST(DockingRuleTest, ASingleDirectionDragWithTheCursorOverTheWindowEndsOnTheEdge) {
    const int width = W - 10;
    const Rect start{30, 100, 30 + width, 300};
    const struct {
        const char* what;
        int proposedTop;
        Point cursor;
        Rect expected;
    } cases[] = {
        {"purely left, cursor inside", 100, {500, 150}, {0, 100, W - 10, 300}},
        {"purely left, cursor on the window's left edge", 100, {10, 150}, {0, 100, W - 10, 300}},
        {"purely left, cursor left of the window", 100, {9, 150}, {10, 100, W, 300}},
        {"left and down", 101, {500, 150}, {10, 101, W, 301}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDockingRule rule;
        ASSERT_EQ(rule.Apply(start, {500, 150}, kWorkArea), start);
        ASSERT_EQ(rule.SnapCounter(), 0);
        const Rect proposed{15, c.proposedTop, 15 + width, c.proposedTop + 200};
        EXPECT_EQ(rule.Apply(proposed, c.cursor, kWorkArea), c.expected);
        EXPECT_EQ(rule.SnapCounter(), 2) << "the last correction does not count";
        EXPECT_EQ(rule.LastRect(), c.expected);
    }
}

// The same for an upward drag: a window nearly as tall as the work area is caught by the top rule
// and pushed back down by the bottom rule; the last correction needs the cursor within the
// window's height. (Right and bottom have the last word on their axis, so a drag right or down
// never leaves an edge inside their zones.)
TEST(DockingRuleTest, AnUpwardDragIsCorrectedLikeALeftwardOne) {
    const int height = B - 10;
    const Rect start{400, 30, 700, 30 + height};
    const Rect proposed{400, 15, 700, 15 + height};
    const struct {
        const char* what;
        Point cursor;
        Rect expected;
    } cases[] = {
        {"cursor inside", {550, 300}, {400, 0, 700, B - 10}},
        {"cursor on the bottom edge", {550, B}, {400, 0, 700, B - 10}},
        {"cursor below the window", {550, B + 1}, {400, 10, 700, B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDockingRule rule;
        ASSERT_EQ(rule.Apply(start, {-100, -100}, kWorkArea), start);
        EXPECT_EQ(rule.Apply(proposed, c.cursor, kWorkArea), c.expected);
    }
}

TEST(DockingRuleTest, ConvertsQtRectanglesWithRightAndBottomOnePastTheEdge) {
    const QRect window(10, 20, 300, 200);
    EXPECT_EQ(ToDockRect(window), (Rect{10, 20, 310, 220}));
    EXPECT_EQ(ToQRect(ToDockRect(window)), window);
}

} // namespace
