#include "views/DisplayFont.h"

#include "settings/SettingsSchema.h"
#include "views/QtText.h"

#include <QStringList>

namespace zephtal {
namespace {

// Settings written on Windows name Windows faces; here they fall back to a Japanese face
// that is installed, not to a Latin one that shows no kana.
void InstallJapaneseSubstitutes() {
    static const bool installed = [] {
        const QStringList gothic{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAexGothic"),
                                 QStringLiteral("IPAGothic"), QStringLiteral("VL Gothic"),
                                 QStringLiteral("TakaoGothic")};
        const QStringList mincho{QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAexMincho"),
                                 QStringLiteral("IPAMincho")};
        for (const QString& face : {QStringLiteral("MS UI Gothic"), QStringLiteral("MS Gothic"),
                                    QStringLiteral("MS PGothic"), QStringLiteral("Meiryo"),
                                    QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic"),
                                    QStringLiteral("Yu Gothic UI"), QStringLiteral("ＭＳ ゴシック"),
                                    QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("メイリオ")})
            QFont::insertSubstitutions(face, gothic);
        for (const QString& face : {QStringLiteral("MS Mincho"), QStringLiteral("MS PMincho"),
                                    QStringLiteral("Yu Mincho"), QStringLiteral("ＭＳ 明朝"),
                                    QStringLiteral("ＭＳ Ｐ明朝")})
            QFont::insertSubstitutions(face, mincho);
        return true;
    }();
    (void)installed;
}

} // namespace

QFont DisplayFont::ToFont() const {
    InstallJapaneseSubstitutes();
    QFont font(face);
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
