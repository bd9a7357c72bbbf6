#include "platform/WireText.h"

#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace zephtal {

namespace {

// A fresh object per line, so no property set for an earlier line (its types, its end mark)
// carries over.
// The origin is Tamzu's detection unless one is named.
bool ConvertText(CComponentLoader& loader, const std::string& in, convOPERATION target,
                 std::string* out, unsigned* status, std::optional<convOPERATION> origin) {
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
        if (rest == "$B" || rest == "$@" || rest == "(B" || rest == "(J")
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
        // The continuations a lead takes, and the range of its first one that keeps the form
        // shortest, off the surrogates and below U+110000.
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (n - i <= std::size_t(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char c = p[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += std::size_t(more) + 1;
    }
    return above;
}

bool ToWireText(CComponentLoader& loader, const std::string& sjis, std::string* wire,
                unsigned* status, WireEncoding encoding) {
    // The program's text is Shift_JIS, and is named so: detection would take a text whose first
    // character above ASCII is half-width katakana for EUC-JP.
    const convOPERATION target = encoding == WireEncoding::Utf8 ? convUTF8 : convJIS;
    return ConvertText(loader, sjis, target, wire, status, convSJIS);
}

bool FromWireText(CComponentLoader& loader, const std::string& wire, std::string* sjis,
                  unsigned* status) {
    std::optional<convOPERATION> origin;
    if (HasJisEscape(wire))
        origin = convJIS;
    else if (IsUtf8AboveAscii(wire))
        origin = convUTF8;
    return ConvertText(loader, wire, convSJIS, sjis, status, origin);
}

} // namespace zephtal
