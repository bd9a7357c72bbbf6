// Small helpers over the program's UTF-8 text. No multi-byte UTF-8 sequence holds an ASCII byte,
// so ASCII can be matched and folded byte by byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zephtal {

// Upper-cases ASCII letters only, as conversations and nicks are keyed.
std::string UpperAscii(std::string_view text);

// Equality ignoring the case of ASCII letters, for command words and CTCP keywords.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether a byte continues a UTF-8 sequence rather than starting a character.
constexpr bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the character starting at `at` (1 for a byte that starts none), never past the
// end of the text.
std::size_t Utf8CharLength(std::string_view text, std::size_t at);

// The character at `at` (ASCII included) and its length, or nothing for a byte that starts no
// well-formed one (shortest form, no surrogate, at most U+10FFFF).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t* length);

// Where a cut at or before `at` keeps every character whole.
std::size_t Utf8CutBefore(std::string_view text, std::size_t at);

} // namespace zephtal
