// Reading a whole number the user typed, as the server dialog and the setup wizard take a port.
#pragma once

#include <QString>

#include <optional>

namespace settings {

// Any whole number that fits an int is taken, as a profile stores whatever the user meant; spaces
// around it are allowed since a typed number often carries one.
std::optional<int> ReadInteger(const QString& text);

} // namespace settings
