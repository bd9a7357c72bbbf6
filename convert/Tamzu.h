// Tamzu's interface, shared with its callers the way a type library would be:
// library TAMZULib 1.0 "Marulend Tamzu Compornent", coclass Convert, interface IConvert.
#pragma once

#include "convert/ComBase.h"

// "Operation Type": the encodings a string can be detected as or converted to.
enum convOPERATION : std::int32_t {
    convASCII = 0, // "ASCII"
    convJIS = 1,   // "JIS"
    convSJIS = 2,  // "SJIS"
    convEUC = 3,   // "EUC"
    convUTF8 = 4,  // "UTF8"
    convUCS2 = 5,  // "UCS2"
};

// Fixed identifiers: never change them, callers create the class by these.
inline constexpr GUID LIBID_TAMZULib{
    0x83694b86, 0x5f06, 0x4612, {0xbb, 0x0a, 0xb4, 0x9d, 0xc5, 0x97, 0x9e, 0xb6}};
inline constexpr CLSID CLSID_Convert{
    0xaa88a5d2, 0x8a6c, 0x4314, {0x82, 0x98, 0xda, 0xe1, 0x14, 0xfe, 0xe9, 0x8c}};
inline constexpr IID IID_IConvert{
    0x9f10c97c, 0xe110, 0x4c2d, {0xa7, 0x1e, 0x8a, 0x55, 0x6c, 0x89, 0x16, 0xbd}};

inline constexpr const char* kTamzuProgId = "Tamzu.Convert.1";
inline constexpr const char* kTamzuVersionIndependentProgId = "Tamzu.Convert";

// Dispatch identifiers of IConvert's members.
enum : DISPID {
    DISPID_CONVERT_STRING = 1,
    DISPID_CONVERT_LENGTH = 2,
    DISPID_CONVERT_ORIGINTYPE = 3,
    DISPID_CONVERT_CONVERTTYPE = 4,
    DISPID_CONVERT_CONVERT = 5,
    DISPID_CONVERT_ENDNULL = 6,
};

// "IConvert Interface": dual; the slots follow those of IDispatch in this order.
struct IConvert : IDispatch {
    virtual HRESULT get_String(TzVariant* pVal) = 0;
    virtual HRESULT put_String(const TzVariant& pVal) = 0;
    virtual HRESULT get_Length(LONG* pVal) = 0;
    virtual HRESULT get_OriginType(convOPERATION* pVal) = 0;
    virtual HRESULT get_ConvertType(convOPERATION* pVal) = 0;
    virtual HRESULT put_ConvertType(convOPERATION pVal) = 0;
    virtual HRESULT Convert(TzVariant* pResult) = 0;
    virtual HRESULT get_EndNull(LONG* pVal) = 0;
    virtual HRESULT put_EndNull(LONG pVal) = 0;
    // Added after the first members, whose slots stay where they were. Names the string's
    // encoding where the caller knows it better than detection does (UTF-8 is never detected);
    // holds until the next String assignment, which detects again.
    virtual HRESULT put_OriginType(convOPERATION pVal) = 0;

protected:
    ~IConvert() = default;
};

// The module's exported entry points (C linkage), and their types for run-time lookup.
extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllGetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
