/*
 * Offers two encodings in a drop-down: JIS at index 0 and UTF-8 at index 1. Each item carries its
 * setting value as item data. A stored setting that is not UTF-8 selects JIS, and ChosenEncoding
 * reads the selected item's data back.
 */
#include "views/EncodingChoice.h"

#include "settings/SettingsSchema.h"

#include <QComboBox>

namespace zephtal {

QComboBox* AddEncodingChoice(QWidget* parent, const std::string& setting) {
    auto* choice = new QComboBox(parent);
    choice->setObjectName(QString::fromLatin1(settings::Encoding.name));
    choice->addItem(QStringLiteral("JIS (ISO-2022-JP)"),
                    QString::fromLatin1(settings::kEncodingJis));
    choice->addItem(QStringLiteral("UTF-8"), QString::fromLatin1(settings::kEncodingUtf8));
    const bool utf8 = settings::WireEncodingOf(setting) == WireEncoding::Utf8;
    choice->setCurrentIndex(utf8 ? 1 : 0);
    return choice;
}

std::string ChosenEncoding(const QComboBox* choice) {
    return choice->currentData().toString().toStdString();
}

} // namespace zephtal
