#include "platform/WireText.h"

#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"
#include "platform/KanaWidth.h"
#include "platform/Utf8.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace zephtal {

namespace {

// A fresh object per line, so no property set for an earlier line (its types, its end mark)
// carries over.
// The origin is Tamzu's detection unless one is named.
bool ConvertText(CComponentLoader& loader, std::string_view in, convOPERATION target,
                 std::string* out, unsigned* status, std::optional<convOPERATION> origin,
                 convOPERATION* detected = nullptr) {
    TComPtr<IConvert> convert;
    HRESULT hr = loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive());
    CTzVariant input, result;
    if (Succeeded(hr) && !input.AttachArray(TzByteArrayFromBytes(in.data(), ULONG(in.size()))))
        hr = E_OUTOFMEMORY;
    LONG length = 0;
    if (Succeeded(hr))
        hr = convert->put_String(input);
    if (Succeeded(hr))
        hr = convert->get_Length(&length);
    if (Succeeded(hr) && origin)
        hr = convert->put_OriginType(*origin);
    if (Succeeded(hr) && detected)
        hr = convert->get_OriginType(detected);
    if (Succeeded(hr))
        hr = convert->put_ConvertType(target);
    if (Succeeded(hr))
        hr = convert->Convert(&result);
    const TzByteArray* bytes = TzVariantByteArray(result);
    if (Succeeded(hr) && !bytes)
        hr = DISP_E_TYPEMISMATCH;
    if (Failed(hr)) {
        *status = unsigned(hr);
        return false;
    }
    const auto* data = reinterpret_cast<const char*>(bytes->pvData);
    out->assign(data, strnlen(data, bytes->cElements));
    return true;
}

} // namespace

bool HasJisEscape(std::string_view line) {
    // One pass to each escape byte rather than a search per escape: most lines have none.
    for (std::size_t at = line.find('\x1b'); at != std::string_view::npos;
         at = line.find('\x1b', at + 1)) {
        const std::string_view rest = line.substr(at + 1, 2);
        if (rest == "$B" || rest == "$@" || rest == "(B" || rest == "(J" || rest == "(I")
            return true;
    }
    return false;
}

namespace {

// The length of the ASCII run at the start, eight bytes at a time: most of a line is ASCII even
// in Japanese talk (the prefix, the command, the target).
std::size_t AsciiRun(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

} // namespace

bool IsUtf8AboveAscii(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    bool above = false;
    for (std::size_t i = AsciiRun(p, n); i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        above = true;
        // Most Japanese text is three-byte characters whose lead puts no bound on the first
        // continuation (all but 0xE0 and 0xED).
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && n - i > 2) {
            if ((p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80)
                return false;
            i += 3;
            continue;
        }
        std::size_t length = 0;
        if (!DecodeUtf8(line, i, &length))
            return false;
        i += length;
    }
    return above;
}

bool IsAscii(std::string_view text) {
    return AsciiRun(reinterpret_cast<const unsigned char*>(text.data()), text.size()) ==
           text.size();
}

bool IsPlainAscii(std::string_view text) {
    // One pass, eight bytes at a time: no byte above ASCII and no ESC (a zero byte in the word
    // XORed with ESC in every byte).
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kEscapes = 0x1B1B1B1B1B1B1B1BULL;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t escapes = word ^ kEscapes;
        if ((word & kHigh) || ((escapes - kOnes) & ~escapes & kHigh))
            return false;
    }
    for (; i < n; ++i)
        if (p[i] >= 0x80 || p[i] == 0x1B)
            return false;
    return true;
}

namespace {

// A UTF-8 line with stray ASCII designations in it (ESC ( B, ESC ( J, as some clients put
// before their text) is no JIS line: its 8-bit bytes are UTF-8, and only a two-byte or kana
// designation would make them JIS. The text without the escapes, or nothing.
std::optional<std::string> WithoutStrayEscapes(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    bool eightBit = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\x1b') {
            const std::string_view rest = line.substr(i + 1, 2);
            if (rest != "(B" && rest != "(J")
                return std::nullopt;
            i += 2;
            continue;
        }
        eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
        out += c;
    }
    if (!eightBit || !IsUtf8AboveAscii(out))
        return std::nullopt;
    return out;
}

WireOrigin OriginOf(convOPERATION type) {
    switch (type) {
    case convJIS:
        return WireOrigin::Jis;
    case convSJIS:
        return WireOrigin::ShiftJis;
    case convEUC:
        return WireOrigin::EucJp;
    case convUTF8:
        return WireOrigin::Utf8;
    default:
        return WireOrigin::Ascii;
    }
}

constexpr std::string_view kGeta = "\xE3\x80\x93"; // 〓

// Whether a Shift_JIS code that stands for a character is one of JIS X 0208's (rows 1 to 8 and
// 16 to 84), the only double-byte characters ISO-2022-JP carries; the vendor rows of code page
// 932 (NEC's 13, the IBM extensions, the user-defined area) are not.
constexpr bool IsJisX0208Lead(unsigned char lead) {
    return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
           (lead >= 0xE0 && lead <= 0xEA);
}

} // namespace

bool ToWireText(CComponentLoader& loader, const std::string& utf8, std::string* wire,
                unsigned* status, WireEncoding encoding) {
    if (encoding == WireEncoding::Utf8 || IsAscii(utf8)) {
        *wire = utf8;
        return true;
    }
    return ConvertText(loader, utf8, convJIS, wire, status, convUTF8);
}

bool ToOriginText(CComponentLoader& loader, const std::string& utf8, WireOrigin origin,
                  std::string* out, unsigned* status) {
    convOPERATION target = convUTF8;
    switch (origin) {
    case WireOrigin::Jis:
        target = convJIS;
        break;
    case WireOrigin::ShiftJis:
        target = convSJIS;
        break;
    case WireOrigin::EucJp:
        target = convEUC;
        break;
    case WireOrigin::Ascii:
    case WireOrigin::Utf8:
        *out = utf8;
        return true;
    }
    if (IsAscii(utf8)) {
        *out = utf8;
        return true;
    }
    return ConvertText(loader, utf8, target, out, status, convUTF8);
}

bool FromWireText(CComponentLoader& loader, std::string_view wire, std::string* utf8,
                  unsigned* status, WireOrigin* origin) {
    WireOrigin found = WireOrigin::Ascii;
    std::optional<convOPERATION> from;
    if (HasJisEscape(wire)) {
        if (std::optional<std::string> text = WithoutStrayEscapes(wire)) {
            *utf8 = std::move(*text);
            found = WireOrigin::Utf8;
        } else {
            from = convJIS;
        }
    } else if (IsAscii(wire) || IsUtf8AboveAscii(wire)) {
        utf8->assign(wire);
        found = IsAscii(wire) ? WireOrigin::Ascii : WireOrigin::Utf8;
    } else {
        convOPERATION detected = convASCII;
        if (!ConvertText(loader, wire, convUTF8, utf8, status, std::nullopt, &detected))
            return false;
        found = OriginOf(detected);
        if (origin)
            *origin = found;
        return true;
    }
    if (from) {
        if (!ConvertText(loader, wire, convUTF8, utf8, status, from))
            return false;
        found = WireOrigin::Jis;
    }
    if (origin)
        *origin = found;
    return true;
}

std::string SendableText(CComponentLoader& loader, std::string_view utf8, WireEncoding encoding,
                         std::string* lost) {
    lost->clear();
    if (encoding == WireEncoding::Utf8 || IsAscii(utf8))
        return std::string(utf8);
    std::string text = WidenHalfWidthKana(utf8);
    std::string sjis;
    unsigned status = 0;
    if (!ConvertText(loader, text, convSJIS, &sjis, &status, convUTF8))
        return text;
    // Each character becomes one Shift_JIS character (the geta when it has none): walk both.
    std::string out;
    out.reserve(text.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8CharLength(text, i);
        const std::string_view c = std::string_view(text).substr(i, length);
        i += length;
        if (j >= sjis.size())
            return text; // out of step: the text was no clean UTF-8
        const auto lead = static_cast<unsigned char>(sjis[j]);
        if (lead < 0x80) {
            out += char(lead); // what the reader gets for it
            ++j;
            continue;
        }
        const bool single = lead >= 0xA1 && lead <= 0xDF;
        const bool geta = !single && j + 1 < sjis.size() && lead == 0x81 &&
                          static_cast<unsigned char>(sjis[j + 1]) == 0xAC;
        j += single ? 1 : 2;
        if (!single && IsJisX0208Lead(lead) && (!geta || c == kGeta)) {
            out += c;
            continue;
        }
        out += kGeta;
        if (lost->find(c) == std::string::npos)
            *lost += c;
    }
    return j == sjis.size() ? out : text;
}

} // namespace zephtal
