#include "views/QtText.h"

#include "platform/ShiftJis.h"

namespace zephtal {

QString FromSjis(const std::string& sjis) { return QString::fromStdString(SjisToUtf8(sjis)); }

std::string ToSjis(const QString& text) { return Sjis(text.toStdString()); }

} // namespace zephtal
