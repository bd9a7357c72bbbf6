// Half-width katakana (U+FF61-U+FF9F) to their full-width forms, for lines going out in JIS,
// whose readers expect no JIS X 0201 katakana.
#pragma once

#include <string>
#include <string_view>

namespace zephtal {

// Whether the UTF-8 text holds a half-width katakana character.
bool HasHalfWidthKana(std::string_view utf8);

// The UTF-8 text with each half-width katakana character in its full-width form. A voiced or
// semi-voiced sound mark (ﾞ ﾟ) right after a half-width kana that has a composed form joins it
// (ｶﾞ is ガ, ﾊﾟ is パ); any other mark becomes the spacing ゛ or ゜. All other bytes, well-formed
// or not, are copied as they are.
std::string WidenHalfWidthKana(std::string_view utf8);

} // namespace zephtal
