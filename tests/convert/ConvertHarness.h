// Drives Tamzu the way the program does: through the component loader and IConvert.
#pragma once

#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testsupport {

inline TComPtr<IConvert> CreateConvert() {
    TComPtr<IConvert> convert;
    CComponentLoader& loader = CComponentLoader::Program();
    const HRESULT hr = loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive());
    EXPECT_EQ(hr, S_OK) << loader.LastError();
    return convert;
}

inline std::string ArrayBytes(const TzVariant& v) {
    const TzByteArray* array = TzVariantByteArray(v);
    if (!array)
        return "<no array>";
    return std::string(reinterpret_cast<const char*>(array->pvData), array->cElements);
}

inline HRESULT PutString(IConvert* convert, std::string_view bytes) {
    CTzVariant in;
    in.AttachArray(TzByteArrayFromBytes(bytes.data(), ULONG(bytes.size())));
    return convert->put_String(in);
}

struct Converted {
    convOPERATION origin = convASCII;
    std::string bytes; // the whole result array, terminator included
};

// One object per call, as the program uses them; the whole result array comes back.
inline Converted ConvertWithTamzu(std::string_view input, convOPERATION target,
                                  bool endNull = true) {
    Converted result;
    TComPtr<IConvert> convert = CreateConvert();
    if (!convert)
        return result;
    EXPECT_EQ(PutString(convert.Get(), input), S_OK);
    EXPECT_EQ(convert->put_EndNull(endNull ? 1 : 0), S_OK);
    EXPECT_EQ(convert->put_ConvertType(target), S_OK);
    EXPECT_EQ(convert->get_OriginType(&result.origin), S_OK);
    CTzVariant out;
    EXPECT_EQ(convert->Convert(&out), S_OK);
    result.bytes = ArrayBytes(out);
    return result;
}

// The same with the origin named instead of detected, as callers that know it do (UTF-8 is
// never detected).
inline std::string ConvertFromWithTamzu(std::string_view input, convOPERATION origin,
                                        convOPERATION target, bool endNull = false) {
    TComPtr<IConvert> convert = CreateConvert();
    if (!convert)
        return "<no object>";
    EXPECT_EQ(PutString(convert.Get(), input), S_OK);
    EXPECT_EQ(convert->put_OriginType(origin), S_OK);
    EXPECT_EQ(convert->put_EndNull(endNull ? 1 : 0), S_OK);
    EXPECT_EQ(convert->put_ConvertType(target), S_OK);
    CTzVariant out;
    EXPECT_EQ(convert->Convert(&out), S_OK);
    return ArrayBytes(out);
}

} // namespace testsupport
