// The program's own texts stand in the source as UTF-8 and are Shift_JIS (code page 932) inside
// the program; this is the one place they are turned into it.
#pragma once

#include <string>
#include <string_view>

namespace zephtal {

// UTF-8 to Shift_JIS. A character Shift_JIS cannot hold becomes "?".
std::string Sjis(std::string_view utf8);

// Shift_JIS to UTF-8, for diagnostics and tests. An undecodable byte becomes U+FFFD.
std::string SjisToUtf8(std::string_view sjis);

} // namespace zephtal

namespace zephtal {

// Upper-cases single-byte letters only; a double-byte character, trail byte included, stays.
std::string SjisUpper(std::string_view sjis);

// Whether a byte starts a double-byte Shift_JIS character.
constexpr bool IsSjisLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Equality ignoring the case of ASCII letters, for command words and CTCP keywords.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace zephtal
