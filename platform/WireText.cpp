#include "platform/WireText.h"

#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

#include <cstring>

namespace zephtal {

namespace {

// A fresh object per line, so no property set for an earlier line (its types, its end mark)
// carries over.
bool ConvertText(CComponentLoader& loader, const std::string& in, convOPERATION target,
                 std::string* out, unsigned* status) {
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

bool ToWireText(CComponentLoader& loader, const std::string& sjis, std::string* wire,
                unsigned* status) {
    return ConvertText(loader, sjis, convJIS, wire, status);
}

bool FromWireText(CComponentLoader& loader, const std::string& wire, std::string* sjis,
                  unsigned* status) {
    return ConvertText(loader, wire, convSJIS, sjis, status);
}

} // namespace zephtal
