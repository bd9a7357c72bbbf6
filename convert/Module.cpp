#include "convert/Module.h"

#include "convert/Convert.h"
#include "convert/Tamzu.h"

#include <atomic>
#include <mutex>
#include <new>

#define TAMZU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// Makes Convert objects. The factory is an object of the module too, so an outstanding factory
// keeps the module loaded.
class CConvertFactory final : public IClassFactory {
public:
    CConvertFactory() { TamzuModule::ObjectCreated(); }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override {
        std::lock_guard guard(m_mutex);
        return ++m_refs;
    }
    ULONG Release() override {
        ULONG left;
        {
            std::lock_guard guard(m_mutex);
            left = --m_refs;
        }
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        return CConvert::CreateInstance(outer, iid, object);
    }
    HRESULT LockServer(bool lock) override {
        lock ? TamzuModule::Lock() : TamzuModule::Unlock();
        return S_OK;
    }

private:
    ~CConvertFactory() { TamzuModule::ObjectDestroyed(); }

    std::mutex m_mutex;
    ULONG m_refs = 0;
};

} // namespace

namespace TamzuModule {
void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }
void Lock() { ++g_locks; }
void Unlock() { --g_locks; }
bool CanUnload() { return g_objects.load() == 0 && g_locks.load() == 0; }
} // namespace TamzuModule

TAMZU_EXPORT HRESULT DllCanUnloadNow() { return TamzuModule::CanUnload() ? S_OK : S_FALSE; }

TAMZU_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Convert)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CConvertFactory;
    if (!factory)
        return E_OUTOFMEMORY;
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// Linux has no registry to write the class and type-library entries into: the loader finds
// the module beside the program instead, so registering succeeds without effect.
TAMZU_EXPORT HRESULT DllRegisterServer() { return S_OK; }
TAMZU_EXPORT HRESULT DllUnregisterServer() { return S_OK; }
