// The views' one crossing between the program's UTF-8 text and Qt's strings, and the one
// case folding they match typed text with.
#pragma once

#include <QString>

#include <string>

namespace zephtal {

QString FromUtf8(const std::string& utf8);
std::string ToUtf8(const QString& text);

// Lower-cases ASCII letters only: nicks and searches match them without regard to case, and
// every other character (full-width letters, kana) as it is, at the same offsets.
inline QChar FoldAscii(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
}

} // namespace zephtal
