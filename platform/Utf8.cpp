/*
 * Implements the ASCII case helpers and UTF-8 scanning helpers declared in Utf8.h. DecodeUtf8 is
 * the only strict one: it checks each lead byte and the allowed range of its first continuation
 * byte. Utf8CharLength and Utf8CutBefore look only at continuation bits, so they step over
 * malformed text without rejecting it.
 */
#include "platform/Utf8.h"

namespace zephtal {

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char ca = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] + 32) : a[i];
        const char cb = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] + 32) : b[i];
        if (ca != cb)
            return false;
    }
    return true;
}

// text[at] is read before any bounds check, so at must be below text.size().
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t* length) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
        *length = 1;
        return char32_t(b);
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    // Leads 0x80 to 0xC1 and 0xF5 and above fall to the else branch and are rejected, because they
    // could only start a continuation, an overlong form or a value past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        c = b & 0x0F;
        // After 0xE0 the first continuation must be at least 0xA0 (no overlong form), and after
        // 0xED at most 0x9F (no surrogate). For example, ED A0 80 is rejected in the loop below.
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        c = b & 0x07;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return std::nullopt;
    }
    // The lead needs `more` bytes after it. A three-byte lead two bytes from the end gives size -
    // at == 2 <= 2, so it is rejected rather than read past the end.
    if (text.size() - at <= std::size_t(more))
        return std::nullopt;
    for (int k = 1; k <= more; ++k) {
        const auto t = static_cast<unsigned char>(text[at + std::size_t(k)]);
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF))
            return std::nullopt;
        c = c << 6 | (t & 0x3F);
    }
    *length = std::size_t(more) + 1;
    return c;
}

// Counts the byte at `at` plus every continuation byte after it, so a lone continuation byte
// yields 1 plus any that follow.
std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[end])))
        ++end;
    return end - at;
}

std::size_t Utf8CutBefore(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    // Steps back over continuation bytes to the lead of the character holding `at`. If `at` is at
    // or past the end, the answer is the end.
    while (at > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[at])))
        --at;
    return at;
}

} // namespace zephtal
