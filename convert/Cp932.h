// Code page 932 (Shift_JIS with the NEC and IBM extensions) and Unicode, both ways, as glibc
// iconv's CP932 maps them. The table is generated (convert/Cp932Table.inc).
#pragma once

#include <cstdint>

namespace tamzu {

// The character a double-byte code stands for, or 0 when the code stands for none.
char32_t Cp932ToUnicode(unsigned char lead, unsigned char trail);

// The code iconv writes for a character above ASCII (below 0x100 a single byte, such as
// half-width katakana), or 0 when code page 932 cannot hold it. Where two codes read as the same
// character this is the one iconv picks.
std::uint16_t UnicodeToCp932(char32_t c);

} // namespace tamzu
