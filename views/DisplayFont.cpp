#include "views/DisplayFont.h"

#include "settings/SettingsSchema.h"
#include "views/QtText.h"

namespace zephtal {

QFont DisplayFont::ToFont() const {
    QFont font(face);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(Bold());
    font.setItalic(Italic());
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

bool DisplayFont::Update(const QString& newFace, int newStyle, int newPointSize) {
    if (newFace.isEmpty())
        return false;
    const bool sameLook = newFace == face && (newPointSize <= 0 || (newStyle == style &&
                                                                     newPointSize == pointSize));
    if (sameLook)
        return false;
    face = newFace;
    if (newPointSize <= 0)
        return false;
    style = newStyle;
    pointSize = newPointSize;
    return true;
}

DisplayFont ReadDisplayFont(const CSettingsStore& store) {
    DisplayFont font;
    font.face = FromSjis(settings::Get(store, settings::FontName));
    font.pointSize = settings::Get(store, settings::FontSize);
    font.style = settings::Get(store, settings::FontStyle);
    if (font.style < 0 || font.style > 3)
        font.style = 0;
    if (font.pointSize <= 0)
        font.pointSize = settings::FontSize.defaultValue;
    return font;
}

} // namespace zephtal
