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

std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[end])))
        ++end;
    return end - at;
}

std::size_t Utf8CutBefore(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    while (at > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[at])))
        --at;
    return at;
}

} // namespace zephtal
