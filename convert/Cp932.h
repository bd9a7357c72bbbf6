// Code page 932 (Shift_JIS with the NEC and IBM extensions) and Unicode, both ways, as glibc
// iconv's CP932 maps them. The table is generated (convert/Cp932Table.inc).
#pragma once

#include <cstdint>

namespace tamzu {

// The generated table behind Cp932ToUnicode: the character of each double-byte code by row (lead
// 0x81-0x9F, then 0xE0-0xFC) and trail byte (0x40-0xFC). Reached from here so that the lookup,
// made for every character of a text, is inlined rather than called.
extern const std::uint16_t (*const kCp932Rows)[189];

// The character a double-byte code stands for, or 0 when the code stands for none.
inline char32_t Cp932ToUnicode(unsigned char lead, unsigned char trail) {
    int row;
    if (lead >= 0x81 && lead <= 0x9F)
        row = lead - 0x81;
    else if (lead >= 0xE0 && lead <= 0xFC)
        row = lead - 0xE0 + 0x1F;
    else
        return 0;
    if (trail < 0x40 || trail > 0xFC)
        return 0;
    return kCp932Rows[row][trail - 0x40];
}

// The reverse table by pages of 256 characters: the page of each high byte (0 for pages nothing
// uses, whose codes are all 0), and the codes of each page. Inlined like the one above.
extern const std::uint8_t* const kCp932PageOf;
extern const std::uint16_t (*const kCp932PageCodes)[256];

// The code iconv writes for a character above ASCII (below 0x100 a single byte, such as
// half-width katakana), or 0 when code page 932 cannot hold it. Where two codes read as the same
// character this is the one iconv picks.
inline std::uint16_t UnicodeToCp932(char32_t c) {
    if (c > 0xFFFF)
        return 0;
    return kCp932PageCodes[kCp932PageOf[c >> 8]][c & 0xFF];
}

} // namespace tamzu
