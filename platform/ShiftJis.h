// Shift_JIS (code page 932) is what the stored files hold: the logs written in it and
// Keyword.txt. Inside the program text is UTF-8; these two cross between them.
#pragma once

#include <string>
#include <string_view>

namespace zephtal {

// UTF-8 to Shift_JIS. A character Shift_JIS cannot hold, and a byte that is not UTF-8, become
// the geta mark 〓, as the files have always had it.
std::string Utf8ToSjis(std::string_view utf8);

// Shift_JIS to UTF-8. An undecodable byte becomes U+FFFD.
std::string SjisToUtf8(std::string_view sjis);

} // namespace zephtal
