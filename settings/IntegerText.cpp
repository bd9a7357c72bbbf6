/*
 * Parses trimmed text of an optional sign and digits into an int, else nothing.
 */
#include "settings/IntegerText.h"

#include <QRegularExpression>

namespace settings {

std::optional<int> ReadInteger(const QString& text) {
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    // Digits past int's range, such as 3000000000, match the pattern but fail here.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace settings
