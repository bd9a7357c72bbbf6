// libFuzzer target: any bytes, any convert type and end-null flag, detected or UTF-8 origin,
// through IConvert.
#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no control byte to read, so it ends the run without a check.
    if (size == 0)
        return 0;
    // The first byte drives the run: its value mod 7 picks the type and its two top bits pick the
    // flags, so 0xC3 (195) gives type 6 with both end-null and UTF-8 origin set.
    const auto target = convOPERATION(data[0] % 7); // 6 is beyond the known types
    const bool endNull = (data[0] & 0x80) != 0;
    const bool fromUtf8 = (data[0] & 0x40) != 0;
    // The control byte is consumed; only the rest becomes the input array.
    ++data;
    --size;

    TComPtr<IConvert> convert;
    if (Failed(CComponentLoader::Program().CreateInstance(CLSID_Convert, IID_IConvert,
                                                          convert.Receive())))
        std::abort();
    CTzVariant in;
    in.AttachArray(TzByteArrayFromBytes(data, ULONG(size)));
    if (convert->put_String(in) != S_OK || convert->put_EndNull(endNull) != S_OK ||
        convert->put_ConvertType(target) != S_OK)
        std::abort();
    if (fromUtf8 && convert->put_OriginType(convUTF8) != S_OK)
        std::abort();
    CTzVariant out;
    if (convert->Convert(&out) != S_OK)
        std::abort();
    const TzByteArray* result = TzVariantByteArray(out);
    // The output may hold at most five elements per payload byte plus nine, so two payload bytes
    // allow up to 19.
    if (!result || result->cElements > size * 5 + 9)
        std::abort();
    // With end-null asked for, the result must be non-empty and its last element zero, even for an
    // empty payload.
    if (endNull && (result->cElements == 0 || result->pvData[result->cElements - 1] != 0))
        std::abort();
    return 0;
}
