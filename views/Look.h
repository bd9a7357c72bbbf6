// The look of the pages and the console: which colours they use on which background, light or
// dark as the desktop's palette is, and the contrast every text colour keeps on its background.
#pragma once

#include "views/TranscriptCtrl.h"

#include <QColor>
#include <QPalette>

namespace zephtal {

// WCAG 2's least contrast for body text.
inline constexpr double kMinContrast = 4.5;

// WCAG 2 relative luminance (0 black to 1 white) and the contrast ratio of two colours (1-21).
double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

// The colour itself when it reaches `minimum` on the background; otherwise the same hue and
// saturation made lighter (on a dark background) or darker (on a light one) until it does.
QColor WithContrast(const QColor& colour, const QColor& background, double minimum = kMinContrast);

// A desktop in a dark colour scheme: its windows darker than their text (Qt 6.4 has no colour
// scheme hint of its own).
bool IsDarkPalette(const QPalette& palette);

// The colours of a conversation page and of the console for a palette.
LineColours PageColours(const QPalette& palette);
LineColours ConsoleColours(const QPalette& palette);

} // namespace zephtal
