// Work that the first sight of a window need not wait for: the window's icon, its hidden menus,
// the passwords from the desktop's secret store. Started before the window is painted, each of
// these would hold the painting back (a font to load, a D-Bus round trip).
#pragma once

#include <functional>

class QObject;
class QWidget;

namespace zephtal {

// Runs `work` once on the event loop's turn after the shown window's first expose, whose delivery
// paints the window and puts it on the screen. A window not exposed within a second (hidden
// again, on another desktop) does not hold the work back longer, nor does one destroyed first.
// The work is dropped if `context` goes first.
void AfterFirstPaint(QWidget* window, QObject* context, std::function<void()> work);

} // namespace zephtal
