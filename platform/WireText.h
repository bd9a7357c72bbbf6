// Text between the program and the wire: Shift_JIS inside, JIS (ISO-2022-JP) on the wire, both
// ways through a Tamzu object made for the one line.
#pragma once

#include <string>

class CComponentLoader;

namespace zephtal {

// Each converts the whole input. On failure they return false and put the converter's failure
// status (a component status code) into *status; *out is then left as it was.
bool ToWireText(CComponentLoader& loader, const std::string& sjis, std::string* wire,
                unsigned* status);
bool FromWireText(CComponentLoader& loader, const std::string& wire, std::string* sjis,
                  unsigned* status);

} // namespace zephtal
