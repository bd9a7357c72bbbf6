// The font of the transcripts, as the settings and the options dialog describe it: a face name,
// a style (0 regular, 1 bold, 2 italic, 3 bold italic) and a size in points.
#pragma once

#include <QFont>
#include <QString>

class CSettingsStore;

namespace zephtal {

struct DisplayFont {
    QString face;
    int style = 0;
    int pointSize = 10;

    bool Bold() const { return style == 1 || style == 3; }
    bool Italic() const { return style == 2 || style == 3; }
    QFont ToFont() const;

    // Takes a change as the views do: an empty face, or one that changes nothing, is ignored;
    // the face alone is kept when the size is not positive. True when the transcripts must be
    // given the new font.
    bool Update(const QString& newFace, int newStyle, int newPointSize);

    bool operator==(const DisplayFont&) const = default;
};

// "FontName", "FontSize" and "FontStyle", with their defaults.
DisplayFont ReadDisplayFont(const CSettingsStore& store);

// Whether the face is a family installed here.
bool IsInstalledFace(const QString& face);
// The family the desktop writes Japanese in: fontconfig's match for a Japanese sans-serif (or
// serif) face, else Qt's general font or any installed face that has Japanese; empty when none.
QString JapaneseDesktopFamily(bool serif = false);
// The family the views draw a face in: the face itself when installed, otherwise the desktop's
// Japanese one (a serif one for a Windows Mincho face), since a Latin fallback shows no kana.
QString DrawnFamily(const QString& face);

} // namespace zephtal
