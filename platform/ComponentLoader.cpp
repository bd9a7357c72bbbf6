/*
 * Creates component objects by class identifier from modules loaded on demand. ModuleName maps a
 * class to a module file through a fixed table. Load searches the configured folders in order,
 * opens the file once and caches it by file name. LoadComponent also requires DllGetClassObject,
 * and CreateInstance goes from class factory to object to the requested interface. Every failure
 * leaves its reason in m_lastError for LastError().
 */
#include "platform/ComponentLoader.h"

#include "convert/Tamzu.h"
#include "platform/ComPtr.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {

// The classes this program knows, with the modules that serve them.
struct ClassEntry {
    CLSID clsid;
    const char* module;
};
constexpr ClassEntry kClasses[] = {
    {CLSID_Convert, "libtamzu.so"},
};

// When the executable's path cannot be read, no folders are returned, so every later Load fails as
// "not found".
std::vector<std::string> ProgramFolders() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path dir = exe.parent_path();
    // ZEPHTAL_MODULE_DIR is where the install puts the modules, from the prefix: a folder of
    // this program's own under the architecture's lib/, outside the linker's search path.
    return {dir.string(), (dir / "lib").string(),
            (dir.parent_path() / ZEPHTAL_MODULE_DIR).string()};
}

} // namespace

CComponentLoader::CComponentLoader(std::vector<std::string> moduleFolders)
    : m_folders(std::move(moduleFolders)) {}

CComponentLoader::~CComponentLoader() {
    // A module with live objects stays mapped: unloading it would pull code from under them. So
    // does one that cannot be asked (a plain module, or a component without DllCanUnloadNow).
    for (auto& [name, module] : m_modules)
        if (module.canUnloadNow && module.canUnloadNow() == S_OK)
            dlclose(module.handle);
}

CComponentLoader& CComponentLoader::Program() {
    // Built on the first call and kept until the program exits.
    static CComponentLoader loader(ProgramFolders());
    return loader;
}

std::string CComponentLoader::ModuleName(const CLSID& clsid) {
    for (const ClassEntry& entry : kClasses)
        if (entry.clsid == clsid)
            return entry.module;
    return {};
}

HRESULT CComponentLoader::Load(const std::string& fileName, Module** module) {
    // A cached module is returned without touching the disk, so the folder first found to hold the
    // file serves it for the rest of the run.
    if (auto found = m_modules.find(fileName); found != m_modules.end()) {
        *module = &found->second;
        return S_OK;
    }
    for (const std::string& folder : m_folders) {
        const std::filesystem::path path = std::filesystem::path(folder) / fileName;
        std::error_code error;
        // A path that is missing or not a regular file moves on to the next folder. A file that
        // exists but fails to open ends the search instead.
        if (!std::filesystem::is_regular_file(path, error))
            continue;
        // RTLD_NOW resolves every symbol now, so unmet dependencies fail here rather than at a
        // later call. RTLD_LOCAL keeps the module's symbols from serving other modules.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            m_lastError = why ? why : path.string() + ": cannot be loaded";
            return CO_E_ERRORINDLL;
        }
        Module loaded;
        loaded.handle = handle;
        // Either entry point may be null here. LoadComponent rejects a null getClassObject, and
        // the destructor keeps a module with a null canUnloadNow mapped.
        loaded.getClassObject =
            reinterpret_cast<decltype(loaded.getClassObject)>(dlsym(handle, "DllGetClassObject"));
        loaded.canUnloadNow =
            reinterpret_cast<decltype(loaded.canUnloadNow)>(dlsym(handle, "DllCanUnloadNow"));
        loaded.path = path.string();
        *module = &m_modules.emplace(fileName, loaded).first->second;
        return S_OK;
    }
    m_lastError = fileName + " was not found";
    if (!m_folders.empty())
        m_lastError += " in " + m_folders.front();
    return REGDB_E_CLASSNOTREG;
}

HRESULT CComponentLoader::LoadComponent(const std::string& fileName, Module** module) {
    if (HRESULT hr = Load(fileName, module); Failed(hr))
        return hr;
    if (!(*module)->getClassObject) {
        m_lastError = (*module)->path + ": DllGetClassObject is missing";
        return CO_E_ERRORINDLL;
    }
    return S_OK;
}

HRESULT CComponentLoader::LoadClassModule(const CLSID& clsid) {
    const std::string fileName = ModuleName(clsid);
    if (fileName.empty()) {
        m_lastError = "unknown class";
        return REGDB_E_CLASSNOTREG;
    }
    Module* module = nullptr;
    return LoadComponent(fileName, &module);
}

void* CComponentLoader::EntryPoint(const std::string& fileName, const char* name) {
    Module* module = nullptr;
    if (Failed(Load(fileName, &module)))
        return nullptr;
    void* entry = dlsym(module->handle, name);
    if (!entry)
        m_lastError = module->path + ": " + name + " is missing";
    return entry;
}

HRESULT CComponentLoader::CreateInstance(const CLSID& clsid, const IID& iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const std::string fileName = ModuleName(clsid);
    if (fileName.empty()) {
        m_lastError = "unknown class";
        return REGDB_E_CLASSNOTREG;
    }
    Module* module = nullptr;
    if (HRESULT hr = LoadComponent(fileName, &module); Failed(hr))
        return hr;

    TComPtr<IClassFactory> factory;
    // The factory's reference is released when `factory` goes out of scope, on every return path.
    HRESULT hr = module->getClassObject(clsid, IID_IClassFactory, factory.Receive());
    if (Failed(hr))
        return hr == CLASS_E_CLASSNOTAVAILABLE ? REGDB_E_CLASSNOTREG : hr;
    TComPtr<IUnknown> unknown;
    // There is no outer object, since the null argument means no aggregation. The interface the
    // caller gets carries its own reference from QueryInterface, and `unknown` drops its reference
    // on return.
    hr = factory->CreateInstance(nullptr, IID_IUnknown, unknown.Receive());
    if (Failed(hr))
        return hr;
    return unknown->QueryInterface(iid, object);
}
