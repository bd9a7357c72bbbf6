// The choice of the encoding our lines go out in, as the connect dialog and a server profile's
// dialog show it. Its items carry the settings' values ("JIS", "UTF-8").
#pragma once

#include <string>

class QComboBox;
class QWidget;

namespace zephtal {

// A drop-down named "Encoding", showing the setting's value; JIS for anything it does not know.
QComboBox* AddEncodingChoice(QWidget* parent, const std::string& setting);

// The setting's value of the item chosen.
std::string ChosenEncoding(const QComboBox* choice);

} // namespace zephtal
