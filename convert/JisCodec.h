// Encoding detection and the conversions between JIS (ISO-2022-JP), Shift_JIS, EUC-JP and UTF-8
// (Shift_JIS read as code page 932). Pure functions over byte strings; the Convert object wraps
// them.
#pragma once

#include "convert/Tamzu.h"

#include <cstddef>
#include <string_view>

namespace tamzu {

// The encoding a text is in, judged from its first telling bytes. Stops at a zero byte.
convOPERATION DetectOrigin(std::string_view text);

// An upper bound of the bytes ConvertText writes for an input of the given size.
constexpr std::size_t MaxConvertedSize(std::size_t inputSize) { return inputSize * 5 + 8; }

// Converts text from the origin to the target encoding into out, which must hold
// MaxConvertedSize(text.size()) bytes, and returns the number of bytes written (no terminator).
// Characters the target cannot hold, and ill-formed UTF-8, become the geta mark; targets the
// component does not convert into (and ASCII input) get the text unchanged. Detection never
// answers UTF-8: the caller names that origin.
std::size_t ConvertText(convOPERATION origin, convOPERATION target, std::string_view text,
                        unsigned char* out);

} // namespace tamzu
