#include "platform/WireText.h"

#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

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
    for (const std::string_view escape : {"\x1b$B", "\x1b$@", "\x1b(B", "\x1b(J"})
        if (line.find(escape) != std::string_view::npos)
            return true;
    return false;
}

bool IsUtf8AboveAscii(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    bool above = false;
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        above = true;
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
