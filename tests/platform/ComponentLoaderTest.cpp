// Creating classes by identifier from modules in the program's folder.
#include "platform/ComponentLoader.h"
#include "convert/Tamzu.h"
#include "platform/ComPtr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Reads the /proc/self/exe link, so this works only on Linux. It gives the folder of the running
// test program, where the tests expect libtamzu.so and libzephtal-tls.so to sit.
fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Each instance is a new, uniquely named folder that starts empty. Its destructor deletes the
// folder and everything a test wrote into it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern has to be a writable
        // array rather than a string literal.
        char pattern[] = "/tmp/zephtal-loader-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(ComponentLoader, CreatesConvertFromTheProgramFolder) {
    // Program() returns a reference to one shared loader, so every test that uses it shares
    // whatever that loader has already loaded. LoadClassModule is checked on its own before any
    // instance is made.
    CComponentLoader& loader = CComponentLoader::Program();
    EXPECT_EQ(loader.LoadClassModule(CLSID_Convert), S_OK) << loader.LastError();
    TComPtr<IConvert> first, second;
    ASSERT_EQ(loader.CreateInstance(CLSID_Convert, IID_IConvert, first.Receive()), S_OK);
    ASSERT_EQ(loader.CreateInstance(CLSID_Convert, IID_IConvert, second.Receive()), S_OK);
    // Two requests for the same class must give two separate objects, not one cached object.
    EXPECT_NE(first.Get(), second.Get()); // an object per request
    // Only the interfaces the object has: the loader passes the refusal on.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader.CreateInstance(CLSID_Convert, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(ComponentLoader, FindsTheModuleInAnyOfItsFolders) {
    TempFolder empty;
    // The first folder is empty, so the search must go on to the second folder to find the module.
    CComponentLoader loader({empty.Path().string(), ProgramFolder().string()});
    TComPtr<IConvert> convert;
    EXPECT_EQ(loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive()), S_OK)
        << loader.LastError();
    EXPECT_TRUE(convert);
}

TEST(ComponentLoader, MissingModuleOrClassIsNotRegistered) {
    TempFolder empty;
    // The only folder is empty, so the class's module cannot be found anywhere. CreateInstance and
    // LoadClassModule both report this as an unregistered class, and LastError names the module
    // file.
    CComponentLoader loader({empty.Path().string()});
    TComPtr<IConvert> convert;
    EXPECT_EQ(loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(convert);
    EXPECT_NE(loader.LastError().find("libtamzu.so"), std::string::npos) << loader.LastError();
    EXPECT_EQ(loader.LoadClassModule(CLSID_Convert), REGDB_E_CLASSNOTREG);

    CComponentLoader program({ProgramFolder().string()});
    // An interface ID used as a class ID maps to no module, and ModuleName returns an empty string
    // for it.
    EXPECT_EQ(program.CreateInstance(IID_IConvert, IID_IConvert, convert.Receive()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CComponentLoader::ModuleName(IID_IConvert), "");
}

TEST(ComponentLoader, BrokenModuleIsAnErrorInTheModule) {
    TempFolder folder;
    // The file has the module's name but is not a shared object. Loading it fails, which counts as
    // an error in the module rather than a missing class.
    std::ofstream(folder.Path() / "libtamzu.so") << "not a shared object";
    CComponentLoader loader({folder.Path().string()});
    void* object = nullptr;
    EXPECT_EQ(loader.CreateInstance(CLSID_Convert, IID_IConvert, &object), CO_E_ERRORINDLL);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(loader.LastError().empty());
}

// The module loads but does not export DllGetClassObject. LastError names that missing symbol.
TEST(ComponentLoader, ModuleWithoutEntryPointIsAnErrorInTheModule) {
    // Any real shared object that is not a component: the C library will do.
    const fs::path libc = "/lib/x86_64-linux-gnu/libc.so.6";
    // The test is skipped on systems where the C library is not at this path.
    if (!fs::exists(libc))
        GTEST_SKIP() << "no " << libc;
    TempFolder folder;
    fs::copy_file(libc, folder.Path() / "libtamzu.so");
    CComponentLoader loader({folder.Path().string()});
    void* object = nullptr;
    EXPECT_EQ(loader.CreateInstance(CLSID_Convert, IID_IConvert, &object), CO_E_ERRORINDLL);
    EXPECT_NE(loader.LastError().find("DllGetClassObject"), std::string::npos);
}

// A plain module's entry point (the TLS module's way in), looked for in the same folders; a
// component module serves one too.
TEST(ComponentLoader, FindsAPlainModulesEntryPoint) {
    TempFolder empty;
    CComponentLoader loader({empty.Path().string(), ProgramFolder().string()});
    // EntryPoint takes a module file name and a symbol name, and returns null when either cannot
    // be had.
    void* entry = loader.EntryPoint("libzephtal-tls.so", "ZephtalCreateTlsSession1");
    EXPECT_NE(entry, nullptr) << loader.LastError();
    // Loaded once: the same module answers again.
    EXPECT_EQ(loader.EntryPoint("libzephtal-tls.so", "ZephtalCreateTlsSession1"), entry);
    // A component module's own DllGetClassObject can also be reached through EntryPoint.
    EXPECT_NE(loader.EntryPoint("libtamzu.so", "DllGetClassObject"), nullptr) << loader.LastError();
}

TEST(ComponentLoader, EntryPointThatCannotBeHadSaysWhy) {
    TempFolder folder;
    std::ofstream(folder.Path() / "broken.so") << "not a shared object";
    CComponentLoader loader({folder.Path().string(), ProgramFolder().string()});
    struct Case {
        const char* module;
        const char* name;
        const char* told; // in LastError()
    };
    // Three ways to fail: a module in neither folder, a file that does not load, and a module that
    // loads but lacks the symbol. Each case checks that LastError explains which one happened.
    for (const Case& c : {Case{"libnosuch.so", "Entry", "libnosuch.so was not found"},
                          Case{"broken.so", "Entry", "broken.so"},
                          Case{"libzephtal-tls.so", "ZephtalCreateTlsSession0",
                               "ZephtalCreateTlsSession0 is missing"}}) {
        EXPECT_EQ(loader.EntryPoint(c.module, c.name), nullptr) << c.module;
        EXPECT_NE(loader.LastError().find(c.told), std::string::npos) << loader.LastError();
    }
}

TEST(ComponentLoader, NullOutPointer) {
    // A null out pointer is refused with E_POINTER before anything is created.
    EXPECT_EQ(CComponentLoader::Program().CreateInstance(CLSID_Convert, IID_IConvert, nullptr),
              E_POINTER);
}

} // namespace
