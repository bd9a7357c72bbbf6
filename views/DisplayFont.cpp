#include "views/DisplayFont.h"

#include "settings/SettingsSchema.h"
#include "views/QtText.h"

#include <QFontDatabase>
#include <QList>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace zephtal {
namespace {

// fontconfig's own choice for the pattern, as the desktop's other programs would get it.
QString FontconfigFamily(const char* pattern) {
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!wanted)
        return {};
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, wanted, &result);
    FcPatternDestroy(wanted);
    QString family;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (match)
        FcPatternDestroy(match);
    return family;
}

bool WritesJapanese(const QString& family) {
    return !family.isEmpty() && QFontDatabase::hasFamily(family) &&
           !QFontDatabase::isPrivateFamily(family) &&
           QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
}

QString FindJapaneseFamily(bool serif) {
    QString matched = FontconfigFamily(serif ? "serif:lang=ja" : "sans-serif:lang=ja");
    if (WritesJapanese(matched))
        return matched;
    QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!serif && WritesJapanese(general))
        return general;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese))
        if (WritesJapanese(family))
            return family;
    return {};
}

// Windows' Mincho faces are serif; every other missing face reads as the Gothic of a UI.
bool IsMinchoFace(const QString& face) {
    return face.contains(QStringLiteral("Mincho"), Qt::CaseInsensitive) ||
           face.contains(QStringLiteral("明朝"));
}

} // namespace

bool IsInstalledFace(const QString& face) {
    // The list also holds the generic names fontconfig offers ("Serif"), which hasFamily denies.
    return !face.isEmpty() && (QFontDatabase::hasFamily(face) ||
                               QFontDatabase::families().contains(face, Qt::CaseInsensitive));
}

QString JapaneseDesktopFamily(bool serif) {
    // Asked once a run, and each only when needed: the installed fonts do not change under a
    // running program often enough to pay for the question on every font change.
    if (serif) {
        static const QString mincho = FindJapaneseFamily(true);
        return mincho;
    }
    static const QString sans = FindJapaneseFamily(false);
    return sans;
}

QString DrawnFamily(const QString& face) {
    if (face.isEmpty() || IsInstalledFace(face))
        return face;
    const QString fallback = JapaneseDesktopFamily(IsMinchoFace(face));
    return fallback.isEmpty() ? face : fallback;
}

QFont DisplayFont::ToFont() const {
    QFont font(DrawnFamily(face));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(Bold());
    font.setItalic(Italic());
    font.setUnderline(false);
    font.setStrikeOut(false);
    // Chat text is Japanese and Latin, which read the same without shaping; skipping it makes
    // each line's layout much cheaper in a busy channel.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

bool DisplayFont::Update(const QString& newFace, int newStyle, int newPointSize) {
    if (newFace.isEmpty())
        return false;
    const bool sameLook =
        newFace == face && (newPointSize <= 0 || (newStyle == style && newPointSize == pointSize));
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
    font.face = FromUtf8(settings::Get(store, settings::FontName));
    font.pointSize = settings::Get(store, settings::FontSize);
    font.style = settings::Get(store, settings::FontStyle);
    if (font.style < 0 || font.style > 3)
        font.style = 0;
    if (font.pointSize <= 0)
        font.pointSize = settings::FontSize.defaultValue;
    return font;
}

} // namespace zephtal
