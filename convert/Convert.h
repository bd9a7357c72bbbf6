// The Convert class ("Convert Class"): holds one byte string, detects its encoding on every
// assignment and converts it on request. Apartment-threaded: one object, one thread.
#pragma once

#include "convert/Tamzu.h"

#include <atomic>
#include <string_view>
#include <vector>

class CConvert final : public IConvert {
public:
    // Creates an object and hands out the requested interface. With an outer object the new one
    // is aggregated: only the outer's unknown interface may be asked for.
    static HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object);

    // IUnknown, delegated to the controlling unknown (the outer object when aggregated).
    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch
    HRESULT GetTypeInfoCount(unsigned* count) override;
    HRESULT GetIDsOfNames(const char* const* names, unsigned count, DISPID* ids) override;
    HRESULT Invoke(DISPID id, std::uint16_t flags, DISPPARAMS* params, TzVariant* result) override;

    // IConvert
    HRESULT get_String(TzVariant* pVal) override;
    HRESULT put_String(const TzVariant& pVal) override;
    HRESULT get_Length(LONG* pVal) override;
    HRESULT get_OriginType(convOPERATION* pVal) override;
    HRESULT get_ConvertType(convOPERATION* pVal) override;
    HRESULT put_ConvertType(convOPERATION pVal) override;
    HRESULT Convert(TzVariant* pResult) override;
    HRESULT get_EndNull(LONG* pVal) override;
    HRESULT put_EndNull(LONG pVal) override;
    HRESULT put_OriginType(convOPERATION pVal) override;

private:
    // The object's own unknown: it alone counts references and answers for the interfaces.
    struct Inner final : IUnknown {
        CConvert* self;
        HRESULT QueryInterface(const IID& iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
    };

    explicit CConvert(IUnknown* outer);
    ~CConvert();

    std::string_view StoredText() const;

    Inner m_inner;
    IUnknown* m_controlling;
    std::atomic<ULONG> m_refs{0};

    std::vector<unsigned char> m_buffer; // assigned bytes and a zero byte; empty before the first
    LONG m_length = 0;
    convOPERATION m_originType = convASCII;
    convOPERATION m_convertType = convASCII;
    unsigned char m_endNull = 1;
};
