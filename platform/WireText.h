// Text between the program and the wire: Shift_JIS inside; on the wire JIS (ISO-2022-JP) or
// UTF-8, both ways through a Tamzu object made for the one line.
#pragma once

#include <string>
#include <string_view>

class CComponentLoader;

namespace zephtal {

// The encoding our lines go out in; the lines we receive are read in whichever each one is.
enum class WireEncoding {
    Jis,  // ISO-2022-JP, the default
    Utf8, // what code page 932 cannot hold (an emoji) arrives as the geta
};

// Each converts the whole input. On failure they return false and put the converter's failure
// status (a component status code) into *status; *out is then left as it was.
bool ToWireText(CComponentLoader& loader, const std::string& sjis, std::string* wire,
                unsigned* status, WireEncoding encoding = WireEncoding::Jis);
// Decides per line: JIS when it holds a JIS escape, UTF-8 when it is valid UTF-8 with bytes
// above ASCII, otherwise what Tamzu detects (Shift_JIS or EUC-JP).
bool FromWireText(CComponentLoader& loader, const std::string& wire, std::string* sjis,
                  unsigned* status);

// The two tests that decision makes, for the tests and the benchmark.
bool HasJisEscape(std::string_view line);
bool IsUtf8AboveAscii(std::string_view line);

} // namespace zephtal
