// The small component object layer shared by Tamzu and the programs that load it: status codes,
// identifiers, the unknown / dispatch / class-factory interfaces, and byte-array variants.
// Linux has no such layer, so this header stands in for it. Both sides allocate and free the
// arrays through the inline helpers below, so ownership can cross the module boundary.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DISPID = std::int32_t;

constexpr HRESULT MakeStatus(std::uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeStatus(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeStatus(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeStatus(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeStatus(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeStatus(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeStatus(0x80070057u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeStatus(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeStatus(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeStatus(0x80020006u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeStatus(0x8002000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeStatus(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeStatus(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeStatus(0x80040154u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeStatus(0x800401F9u);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Objects are destroyed through Release only, never through a pointer to an interface.
struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// ---- Byte arrays and variants ---------------------------------------------------------------

enum VARENUM : std::uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BOOL = 11,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// A one-dimensional array of unsigned bytes with lower bound 0. Header and elements live in one
// allocation; zero elements is a valid, empty array.
struct TzByteArray {
    std::uint16_t cDims;
    LONG lLbound;
    ULONG cElements;
    unsigned char* pvData;
};

inline TzByteArray* TzByteArrayCreate(ULONG count) {
    void* block = std::malloc(sizeof(TzByteArray) + count);
    if (!block)
        return nullptr;
    auto* array = static_cast<TzByteArray*>(block);
    array->cDims = 1;
    array->lLbound = 0;
    array->cElements = count;
    array->pvData = reinterpret_cast<unsigned char*>(array + 1);
    return array;
}

inline TzByteArray* TzByteArrayFromBytes(const void* bytes, ULONG count) {
    TzByteArray* array = TzByteArrayCreate(count);
    if (array && count)
        std::memcpy(array->pvData, bytes, count);
    return array;
}

// Cuts an array down to its first count elements, giving back the unused tail where it can.
inline TzByteArray* TzByteArrayShrink(TzByteArray* array, ULONG count) {
    if (void* block = std::realloc(array, sizeof(TzByteArray) + count))
        array = static_cast<TzByteArray*>(block);
    array->cElements = count;
    array->pvData = reinterpret_cast<unsigned char*>(array + 1);
    return array;
}

inline void TzByteArrayDestroy(TzByteArray* array) { std::free(array); }

struct TzVariant {
    std::uint16_t vt;
    union {
        LONG lVal;
        std::int16_t boolVal;
        TzByteArray* parray;
        TzByteArray** pparray;
    };
};

inline void TzVariantInit(TzVariant* v) {
    v->vt = VT_EMPTY;
    v->parray = nullptr;
}

// Frees an array the variant owns (a by-reference array belongs to someone else).
inline void TzVariantClear(TzVariant* v) {
    if (v->vt == (VT_ARRAY | VT_UI1))
        TzByteArrayDestroy(v->parray);
    TzVariantInit(v);
}

// The byte array a variant holds directly or by reference, or null when it holds none.
inline TzByteArray* TzVariantByteArray(const TzVariant& v) {
    if (v.vt == (VT_ARRAY | VT_UI1))
        return v.parray;
    if (v.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v.pparray)
        return *v.pparray;
    return nullptr;
}

// Owns what it holds; clears on destruction.
class CTzVariant : public TzVariant {
public:
    CTzVariant() { TzVariantInit(this); }
    ~CTzVariant() { TzVariantClear(this); }
    CTzVariant(const CTzVariant&) = delete;
    CTzVariant& operator=(const CTzVariant&) = delete;

    // Takes ownership of the array; returns false (holding nothing) when it is null.
    bool AttachArray(TzByteArray* array) {
        TzVariantClear(this);
        if (!array)
            return false;
        vt = VT_ARRAY | VT_UI1;
        parray = array;
        return true;
    }
};

// ---- Automation dispatch ------------------------------------------------------------------

inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;

struct DISPPARAMS {
    TzVariant* rgvarg; // arguments in reverse order, as automation passes them
    unsigned cArgs;
};

// Late-bound calls by dispatch identifier. No type information is provided at run time: the
// identifiers and names are fixed in the interface headers.
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(unsigned* count) = 0;
    virtual HRESULT GetIDsOfNames(const char* const* names, unsigned count, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, std::uint16_t flags, DISPPARAMS* params,
                           TzVariant* result) = 0;

protected:
    ~IDispatch() = default;
};
