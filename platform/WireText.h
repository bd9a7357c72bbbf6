// Text between the program and the wire: UTF-8 inside; on the wire JIS (ISO-2022-JP) or UTF-8
// out, and whatever each line is in (JIS, UTF-8, Shift_JIS, EUC-JP) in. What is not UTF-8 crosses
// through a Tamzu object made for the one text.
#pragma once

#include <string>
#include <string_view>

class CComponentLoader;

namespace zephtal {

// The encoding our lines go out in; the lines we receive are read in whichever each one is.
enum class WireEncoding {
    Jis, // ISO-2022-JP, the default
    Utf8,
};

// The encoding one received text turned out to be in.
enum class WireOrigin { Ascii, Jis, Utf8, ShiftJis, EucJp };

// Each converts the whole input. On failure they return false and put the converter's failure
// status (a component status code) into *status; *out is then left as it was.
// UTF-8 goes out as it is; JIS through Tamzu, where a character JIS cannot carry becomes the geta
// (SendableText says which beforehand).
bool ToWireText(CComponentLoader& loader, const std::string& utf8, std::string* wire,
                unsigned* status, WireEncoding encoding = WireEncoding::Jis);
// The text in one of the encodings a received text can be in (a name given back in the bytes it
// came in).
bool ToOriginText(CComponentLoader& loader, const std::string& utf8, WireOrigin origin,
                  std::string* out, unsigned* status);
// Decides per text: JIS when it holds a JIS escape (but UTF-8 when its 8-bit bytes are UTF-8
// and the escapes only stray ASCII designations, which are dropped), UTF-8 when it is valid
// UTF-8, otherwise what Tamzu detects (Shift_JIS or EUC-JP). `origin`, when given, says which.
bool FromWireText(CComponentLoader& loader, std::string_view wire, std::string* utf8,
                  unsigned* status, WireOrigin* origin = nullptr);

// The two tests that decision makes, for the tests and the benchmark.
bool HasJisEscape(std::string_view line);
bool IsUtf8AboveAscii(std::string_view line);
bool IsAscii(std::string_view text);
// ASCII without an escape: the same text in every encoding, nothing to convert.
bool IsPlainAscii(std::string_view text);

// What goes out of a text in the encoding: in JIS, half-width katakana as full-width and every
// character JIS X 0208 does not hold (an emoji, ①, ⅰ, 髙) as the geta 〓, as the readers will
// see it; in UTF-8 the text as it is. `lost` gets the characters that could not go, in order,
// each once.
std::string SendableText(CComponentLoader& loader, std::string_view utf8, WireEncoding encoding,
                         std::string* lost);

} // namespace zephtal
