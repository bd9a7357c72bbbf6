#include "views/Look.h"

#include <algorithm>
#include <cmath>

namespace zephtal {
namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Below this luminance black reaches less contrast than white does.
constexpr double kMidLuminance = 0.179;

} // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WithContrast(const QColor& colour, const QColor& background, double minimum) {
    if (ContrastRatio(colour, background) >= minimum)
        return colour;
    const bool lighten = RelativeLuminance(background) < kMidLuminance;
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    // Halving the interval between the colour's own lightness and the end (white or black,
    // which always reach enough contrast) finds the nearest shade that passes.
    // Each shade is judged as it will be drawn, in 8 bits a channel.
    const auto shade = [&](float lightness) {
        return QColor(QColor::fromHslF(hue, saturation, lightness).rgb());
    };
    float pass = lighten ? 1.0f : 0.0f;
    float fail = hsl.lightnessF();
    for (int i = 0; i < 16; ++i) {
        const float middle = (pass + fail) / 2;
        if (ContrastRatio(shade(middle), background) >= minimum)
            pass = middle;
        else
            fail = middle;
    }
    return shade(pass);
}

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

LineColours PageColours(const QPalette& palette) {
    LineColours colours;
    colours.background = palette.color(QPalette::Base);
    colours.own = palette.color(QPalette::Text);
    colours.other = palette.color(QPalette::Text);
    // Qt has no title-bar colour; the selection colour is the platform's nearest accent.
    colours.server = palette.color(QPalette::Active, QPalette::Highlight);
    if (IsDarkPalette(palette)) {
        colours.serverReply = QColor(0x7c, 0xcf, 0x7c);
        colours.error = QColor(0xff, 0x7a, 0x70);
        colours.stamp = QColor(0x8a, 0xaa, 0xff);
    } else {
        colours.serverReply = QColor(0, 100, 0);
        colours.error = QColor(0xc8, 0, 0);
        colours.stamp = QColor(0, 0, 0xff);
    }
    // The platform's accent and text colours are the theme's: only their shade may change.
    colours.server = WithContrast(colours.server, colours.background);
    colours.own = WithContrast(colours.own, colours.background);
    colours.other = colours.own;
    return colours;
}

LineColours ConsoleColours(const QPalette& palette) {
    LineColours colours;
    // Light on dark in either look; a dark desktop gets it a shade darker, beside its pages.
    colours.background =
        IsDarkPalette(palette) ? QColor(0x1e, 0x1e, 0x1e) : QColor(0x33, 0x33, 0x33);
    colours.own = QColor(0x4c, 0xe6, 0x4c);
    colours.server = QColor(0xf0, 0xf0, 0xf0);
    colours.serverReply = colours.server;
    colours.other = colours.server;
    colours.error = QColor(0xff, 0x6e, 0x6e);
    colours.stamp = QColor(0x8c, 0xb4, 0xff);
    return colours;
}

} // namespace zephtal
