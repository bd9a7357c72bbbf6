// Creates component classes by class identifier, standing in for the platform's component object
// layer: each known class names its module, which is loaded from the program's own folder (never
// from a search path), once per run, and released when the loader goes.
#pragma once

#include "convert/ComBase.h"

#include <map>
#include <string>
#include <vector>

class CComponentLoader {
public:
    // Looks for modules in the given folders, in order.
    explicit CComponentLoader(std::vector<std::string> moduleFolders);
    ~CComponentLoader();
    CComponentLoader(const CComponentLoader&) = delete;
    CComponentLoader& operator=(const CComponentLoader&) = delete;

    // The loader of this program: the folder of its executable, then its lib/, then the modules'
    // folder of the installed layout (../lib/<architecture>/zephtal/).
    static CComponentLoader& Program();

    // Loads the module that serves the class, if it is not loaded yet. REGDB_E_CLASSNOTREG for
    // an unknown class or a missing module, CO_E_ERRORINDLL for a module that does not load or
    // lacks its entry points; LastError() then says why.
    HRESULT LoadClassModule(const CLSID& clsid);

    // Creates an object of the class and returns the requested interface: class factory, object
    // created for its unknown interface, then asked for the interface.
    HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object);

    // The file name of the module that serves the class ("" for an unknown class).
    static std::string ModuleName(const CLSID& clsid);

    // A plain module's entry point: the module (a file name, looked for in the same folders) is
    // loaded on the first call and stays loaded. Null when the module is missing or does not load
    // or lacks the name; LastError() then says why.
    void* EntryPoint(const std::string& fileName, const char* name);

    const std::string& LastError() const { return m_lastError; }

private:
    struct Module {
        void* handle = nullptr;
        HRESULT (*getClassObject)(const CLSID&, const IID&, void**) = nullptr;
        HRESULT (*canUnloadNow)() = nullptr;
        std::string path;
    };

    // Any module, found and loaded once; a component module must also have DllGetClassObject.
    HRESULT Load(const std::string& fileName, Module** module);
    HRESULT LoadComponent(const std::string& fileName, Module** module);

    std::vector<std::string> m_folders;
    std::map<std::string, Module> m_modules; // by file name
    std::string m_lastError;
};
