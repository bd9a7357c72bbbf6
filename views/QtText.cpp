/*
 * Converts text both ways between UTF-8 std::string and QString.
 */
#include "views/QtText.h"

namespace zephtal {

QString FromUtf8(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string ToUtf8(const QString& text) { return text.toStdString(); }

} // namespace zephtal
