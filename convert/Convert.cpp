/*
 * Implements the Convert object, which holds one assigned byte string and converts it on request.
 * CreateInstance builds the object around Inner, which owns the reference count; the public
 * IUnknown methods forward to the controlling unknown, which is either Inner or an aggregating
 * outer object. put_String copies the bytes plus a zero byte into m_buffer, sets m_length and
 * re-detects m_originType. A put_OriginType made before put_String is therefore overwritten, while
 * one made after it holds. Convert reads m_buffer, both types and m_endNull, and Invoke routes
 * dispatch identifiers to the same accessors.
 */
#include "convert/Convert.h"

#include "convert/JisCodec.h"
#include "convert/Module.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// A null array is reported as allocation failure because callers pass the allocator's result
// straight in; the variant is then left as the caller cleared it.
HRESULT PutArray(TzVariant* v, TzByteArray* array) {
    if (!array)
        return E_OUTOFMEMORY;
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = array;
    return S_OK;
}

HRESULT PutLong(TzVariant* v, LONG value) {
    v->vt = VT_I4;
    v->lVal = value;
    return S_OK;
}

// The integer in an automation argument, as a property put receives it.
bool ArgumentAsLong(const TzVariant& v, LONG* value) {
    switch (v.vt) {
    case VT_I4:
        *value = v.lVal;
        return true;
    // A boolean argument passes its 16-bit value, sign-extended, as the integer.
    case VT_BOOL:
        *value = v.boolVal;
        return true;
    default:
        return false;
    }
}

struct MemberName {
    const char* name;
    DISPID id;
};
// The names GetIDsOfNames accepts, each paired with its fixed dispatch identifier.
constexpr MemberName kMembers[] = {
    {"String", DISPID_CONVERT_STRING},         {"Length", DISPID_CONVERT_LENGTH},
    {"OriginType", DISPID_CONVERT_ORIGINTYPE}, {"ConvertType", DISPID_CONVERT_CONVERTTYPE},
    {"Convert", DISPID_CONVERT_CONVERT},       {"EndNull", DISPID_CONVERT_ENDNULL},
};

// Only a to z are upper-cased, so "endnull" matches "EndNull". The loop stops at the first
// terminator, and the final check rejects a name that is only a prefix of the other.
bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        const char cb = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

} // namespace

// ---- Creation and lifetime ----------------------------------------------------------------

CConvert::CConvert(IUnknown* outer) : m_inner{}, m_controlling(outer ? outer : &m_inner) {
    // Inner counts through self, so it must point back before CreateInstance calls its AddRef.
    m_inner.self = this;
    TamzuModule::ObjectCreated();
}

CConvert::~CConvert() { TamzuModule::ObjectDestroyed(); }

HRESULT CConvert::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // An aggregating outer must take the inner unknown, because any other interface would forward
    // its counting to the outer.
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) CConvert(outer);
    if (!created)
        return E_OUTOFMEMORY;
    // Hold a reference while asking, so a refused interface frees the object.
    created->m_inner.AddRef();
    // The count goes 0 to 1, then 2 if the interface is granted, and back to 1 for the caller on
    // Release. If the request is refused, Release drops it to 0 and deletes the object.
    const HRESULT hr = created->m_inner.QueryInterface(iid, object);
    created->m_inner.Release();
    return hr;
}

HRESULT CConvert::Inner::QueryInterface(const IID& iid, void** object) {
    if (!object)
        return E_POINTER;
    // IID_IUnknown yields Inner itself, so an aggregating outer gets the non-delegating unknown;
    // IConvert and IDispatch yield the object, whose IUnknown methods forward.
    if (iid == IID_IUnknown)
        *object = static_cast<IUnknown*>(this);
    else if (iid == IID_IConvert || iid == IID_IDispatch)
        *object = static_cast<IConvert*>(self);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // For IConvert this AddRef goes through m_controlling, so under aggregation it is the outer
    // object's count that rises.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG CConvert::Inner::AddRef() { return ++self->m_refs; }

ULONG CConvert::Inner::Release() {
    const ULONG left = --self->m_refs;
    // left is a local copy, so returning it after delete reads no freed memory.
    if (left == 0)
        delete self;
    return left;
}

HRESULT CConvert::QueryInterface(const IID& iid, void** object) {
    return m_controlling->QueryInterface(iid, object);
}
ULONG CConvert::AddRef() { return m_controlling->AddRef(); }
ULONG CConvert::Release() { return m_controlling->Release(); }

// ---- Properties and the conversion --------------------------------------------------------

std::string_view CConvert::StoredText() const {
    if (m_buffer.empty())
        return {};
    const auto* data = reinterpret_cast<const char*>(m_buffer.data());
    return {data, std::strlen(data)}; // the buffer always ends in a zero byte
}

HRESULT CConvert::put_String(const TzVariant& pVal) {
    const TzByteArray* array = TzVariantByteArray(pVal);
    if (!array || array->cDims != 1)
        return DISP_E_TYPEMISMATCH;
    // The check keeps cElements + 1 within LONG, since m_length stores it.
    if (array->cElements >= ULONG(std::numeric_limits<LONG>::max()))
        return E_OUTOFMEMORY; // the length would not fit its property
    // The storage of the previous string is reused when it is large enough: a caller feeding a
    // long text in pieces then allocates (and faults in) nothing after the first.
    const std::size_t size = std::size_t(array->cElements) + 1;
    // The new storage is reserved in a separate vector and swapped in, so a failed allocation
    // leaves the previous string and every property unchanged. The old bytes are not carried over.
    if (m_buffer.capacity() < size) {
        std::vector<unsigned char> buffer;
        try {
            buffer.reserve(size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_buffer.swap(buffer);
    }
    m_buffer.resize(size); // cannot throw within the capacity
    if (array->cElements)
        std::memcpy(m_buffer.data(), array->pvData, array->cElements);
    m_buffer[size - 1] = 0;
    // The length counts the zero byte: 5 bytes give 6.
    m_length = LONG(array->cElements) + 1;
    // StoredText stops at the first zero byte, so bytes after an embedded zero are not looked at.
    m_originType = tamzu::DetectOrigin(StoredText());
    return S_OK;
}

HRESULT CConvert::get_String(TzVariant* pVal) {
    if (!pVal)
        return E_POINTER;
    TzVariantClear(pVal);
    // Before any assignment the buffer is empty and the result is a zero-element array; the copy
    // is skipped for zero bytes.
    return PutArray(pVal, TzByteArrayFromBytes(m_buffer.data(), ULONG(m_buffer.size())));
}

HRESULT CConvert::get_Length(LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_length;
    return S_OK;
}

HRESULT CConvert::get_OriginType(convOPERATION* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_originType;
    return S_OK;
}

HRESULT CConvert::put_OriginType(convOPERATION pVal) {
    m_originType = pVal;
    return S_OK;
}

HRESULT CConvert::get_ConvertType(convOPERATION* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_convertType;
    return S_OK;
}

HRESULT CConvert::put_ConvertType(convOPERATION pVal) {
    m_convertType = pVal;
    return S_OK;
}

HRESULT CConvert::get_EndNull(LONG* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_endNull ? -1 : 0;
    return S_OK;
}

HRESULT CConvert::put_EndNull(LONG pVal) {
    m_endNull = pVal != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CConvert::Convert(TzVariant* pResult) {
    if (!pResult)
        return E_POINTER;
    TzVariantClear(pResult);
    // Asking for what the string already is gives it back whole, with its zero byte.
    if (m_originType == m_convertType)
        return get_String(pResult);

    // An empty or never-assigned string converts to an empty text like any other, so callers
    // always get an array back.
    const std::string_view text = StoredText();
    // The extra byte leaves room for the zero byte added when m_endNull is set.
    const std::size_t capacity = tamzu::MaxConvertedSize(text.size()) + 1;
    if (capacity > std::numeric_limits<ULONG>::max())
        return E_OUTOFMEMORY;
    TzByteArray* array = TzByteArrayCreate(ULONG(capacity));
    if (!array)
        return E_OUTOFMEMORY;
    // Only the text up to the first zero byte is converted.
    std::size_t n = tamzu::ConvertText(m_originType, m_convertType, text, array->pvData);
    if (m_endNull)
        array->pvData[n++] = 0;
    // The shrink trims the array to the n bytes actually written.
    return PutArray(pResult, TzByteArrayShrink(array, ULONG(n)));
}

// ---- Automation dispatch ------------------------------------------------------------------

HRESULT CConvert::GetTypeInfoCount(unsigned* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CConvert::GetIDsOfNames(const char* const* names, unsigned count, DISPID* ids) {
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (unsigned i = 0; i < count; ++i) {
        // -1 marks an unknown or null name. Every name is still looked up after a failure, so each
        // known one gets its identifier.
        ids[i] = -1;
        for (const MemberName& member : kMembers)
            if (names[i] && SameNameIgnoringCase(names[i], member.name))
                ids[i] = member.id;
        if (ids[i] == -1)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CConvert::Invoke(DISPID id, std::uint16_t flags, DISPPARAMS* params, TzVariant* result) {
    const unsigned argCount = params ? params->cArgs : 0;
    // A method call is handled as a property get. Put is tested first, so flags with both bits set
    // are treated as a put.
    const bool get = (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;

    if (put) {
        if (argCount != 1 || !params->rgvarg)
            return DISP_E_BADPARAMCOUNT;
        const TzVariant& arg = params->rgvarg[0];
        LONG value = 0;
        switch (id) {
        case DISPID_CONVERT_STRING:
            return put_String(arg);
        case DISPID_CONVERT_ORIGINTYPE:
            return ArgumentAsLong(arg, &value) ? put_OriginType(convOPERATION(value))
                                               : DISP_E_TYPEMISMATCH;
        case DISPID_CONVERT_CONVERTTYPE:
            return ArgumentAsLong(arg, &value) ? put_ConvertType(convOPERATION(value))
                                               : DISP_E_TYPEMISMATCH;
        case DISPID_CONVERT_ENDNULL:
            return ArgumentAsLong(arg, &value) ? put_EndNull(value) : DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }
    if (!get)
        return DISP_E_MEMBERNOTFOUND;
    if (argCount != 0)
        return DISP_E_BADPARAMCOUNT;
    if (!result)
        return E_POINTER;
    TzVariantClear(result);
    LONG value = 0;
    HRESULT hr = S_OK;
    switch (id) {
    case DISPID_CONVERT_STRING:
        return get_String(result);
    case DISPID_CONVERT_CONVERT:
        return Convert(result);
    case DISPID_CONVERT_LENGTH:
        hr = get_Length(&value);
        break;
    case DISPID_CONVERT_ORIGINTYPE:
        value = m_originType;
        break;
    case DISPID_CONVERT_CONVERTTYPE:
        value = m_convertType;
        break;
    case DISPID_CONVERT_ENDNULL:
        hr = get_EndNull(&value);
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    // The result is filled only when the accessor succeeds; otherwise it stays empty and the
    // status is returned.
    return Succeeded(hr) ? PutLong(result, value) : hr;
}
