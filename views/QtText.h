// The views' one crossing between the program's Shift_JIS text and Qt's strings.
#pragma once

#include <QString>

#include <string>

namespace zephtal {

QString FromSjis(const std::string& sjis);
std::string ToSjis(const QString& text);

} // namespace zephtal
