// Where start-up spends its time, for QT_LOGGING_RULES="zephtal.startup=true": each phase is
// logged with the milliseconds since main() began, then the processor time the process has spent
// since it started (before main(), that is mostly the dynamic loader's). Off by default, and then
// costs a flag test.
#pragma once

#include <QLoggingCategory>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace startup_trace {

// At main()'s start.
void Begin();
void Mark(const char* phase);
// Logs a shown window's first expose, and when its first painting has reached the screen.
void WatchFirstPaint(QWidget* window);

} // namespace startup_trace
