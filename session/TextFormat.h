// Fills "%s" and "%d" in a UTF-8 text, in order. No multi-byte character holds the byte "%", so
// every "%" found is a real one; the arguments are inserted as they are and never scanned again.
#pragma once

#include <initializer_list>
#include <string>

namespace zephtal {

std::string Fill(const std::string& pattern, std::initializer_list<std::string> args);

} // namespace zephtal
