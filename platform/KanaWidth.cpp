#include "platform/KanaWidth.h"

#include <cstring>

namespace zephtal {
namespace {

// The full-width form of each half-width character from U+FF61 on.
constexpr char16_t kFullWidth[63] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
    u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
    u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
    u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
    u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜',
};

constexpr char16_t kFirst = 0xFF61;
constexpr char16_t kVoicedMark = 0xFF9E;
constexpr char16_t kSemiVoicedMark = 0xFF9F;

// The composed full-width form of a half-width kana and a sound mark after it, or 0. ｶ-ﾄ and
// ﾊ-ﾎ run in the same order as their full-width forms, each voiced one right after its plain one
// and each semi-voiced one after that.
constexpr char16_t Composed(char16_t half, char16_t mark) {
    const char16_t full = kFullWidth[half - kFirst];
    const bool haToHo = half >= u'ﾊ' && half <= u'ﾎ';
    if (mark == kSemiVoicedMark)
        return haToHo ? char16_t(full + 2) : 0;
    if (haToHo || (half >= u'ｶ' && half <= u'ﾄ'))
        return char16_t(full + 1);
    // ヷ and ヺ are not JIS X 0208's, so ISO-2022-JP cannot carry them: ﾜﾞ and ｦﾞ stay two.
    return half == u'ｳ' ? u'ヴ' : 0;
}

// The half-width character whose UTF-8 starts at p (three bytes there), or 0.
inline char16_t HalfWidthAt(const unsigned char* p) {
    if (p[0] != 0xEF)
        return 0;
    if (p[1] == 0xBD && p[2] >= 0xA1 && p[2] <= 0xBF)
        return char16_t(0xFF40 + (p[2] - 0x80));
    if (p[1] == 0xBE && p[2] >= 0x80 && p[2] <= 0x9F)
        return char16_t(0xFF80 + (p[2] - 0x80));
    return 0;
}

// Where the next half-width character starts, from offset from on, or size when none does.
// Each begins with the byte 0xEF, as only characters from U+F000 up do.
std::size_t FindHalfWidth(const unsigned char* p, std::size_t size, std::size_t from) {
    while (from + 3 <= size) {
        const void* lead = std::memchr(p + from, 0xEF, size - from - 2);
        if (!lead)
            break;
        from = std::size_t(static_cast<const unsigned char*>(lead) - p);
        if (HalfWidthAt(p + from))
            return from;
        ++from;
    }
    return size;
}

void AppendUtf8(std::string& out, char16_t c) {
    // Every full-width form is in U+3000-U+30FF: three bytes.
    const char bytes[3] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                           char(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
}

} // namespace

bool HasHalfWidthKana(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    return FindHalfWidth(p, utf8.size(), 0) != utf8.size();
}

std::string WidenHalfWidthKana(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t at = FindHalfWidth(p, n, 0);
    if (at == n)
        return std::string(utf8);
    std::string out;
    out.reserve(n + n / 8); // a full-width form takes as many bytes as its half-width one
    std::size_t copied = 0;
    while (at < n) {
        out.append(utf8.substr(copied, at - copied));
        const char16_t half = HalfWidthAt(p + at);
        char16_t full = kFullWidth[half - kFirst];
        at += 3;
        if (at + 3 <= n) {
            const char16_t next = HalfWidthAt(p + at);
            if (next == kVoicedMark || next == kSemiVoicedMark) {
                if (const char16_t composed = Composed(half, next)) {
                    full = composed;
                    at += 3;
                }
            }
        }
        AppendUtf8(out, full);
        copied = at;
        at = FindHalfWidth(p, n, at);
    }
    out.append(utf8.substr(copied));
    return out;
}

} // namespace zephtal
