// The Convert object as a component: properties, status codes, interfaces, lifetime, dispatch.
#include "ConvertHarness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ArrayBytes;
using testsupport::CreateConvert;
using testsupport::PutString;

namespace {

// The module as the loader mapped it, for its entry points.
void* TamzuModuleHandle() {
    // The loader has to map the module first: dlopen with RTLD_NOLOAD only returns a handle to a
    // library already loaded, and gives null otherwise. The library is looked for as libtamzu.so
    // in the directory of the running executable, found through /proc/self/exe.
    EXPECT_EQ(CComponentLoader::Program().LoadClassModule(CLSID_Convert), S_OK);
    const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return dlopen((dir / "libtamzu.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// Gives null when the module is not mapped or when dlsym finds no symbol of that name, so callers
// check the result before calling it.
template <class Fn> Fn EntryPoint(const char* name) {
    void* module = TamzuModuleHandle();
    return module ? reinterpret_cast<Fn>(dlsym(module, name)) : nullptr;
}

// The start values -5 and 0 differ from the expected ones, so each check proves that the getter
// wrote its result. A fresh object reports length 0, and EndNull starts at -1.
TEST(ConvertObject, FreshObjectState) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    LONG length = -5, endNull = 0;
    EXPECT_EQ(convert->get_Length(&length), S_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(convert->get_EndNull(&endNull), S_OK);
    EXPECT_EQ(endNull, -1);
    CTzVariant value;
    EXPECT_EQ(convert->get_String(&value), S_OK);
    EXPECT_EQ(ArrayBytes(value), "");
}

// Length counts the stored bytes plus the zero byte that get_String hands back: "ab\0cd" is 5
// bytes and reads back as 6, with the inner zero kept.
TEST(ConvertObject, StringLengthAndEndNullProperties) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    const std::string stored("ab\0cd", 5);
    ASSERT_EQ(PutString(convert.Get(), stored), S_OK);
    LONG length = 0;
    ASSERT_EQ(convert->get_Length(&length), S_OK);
    EXPECT_EQ(length, 6);
    CTzVariant value;
    ASSERT_EQ(convert->get_String(&value), S_OK);
    EXPECT_EQ(ArrayBytes(value), std::string("ab\0cd\0", 6));

    // An empty array is a valid string of its own.
    ASSERT_EQ(PutString(convert.Get(), ""), S_OK);
    // An empty array stores just the terminator, so its length is 1, unlike the 0 of an object
    // that was never given a string.
    ASSERT_EQ(convert->get_Length(&length), S_OK);
    EXPECT_EQ(length, 1);

    LONG flag = 0;
    // Any nonzero EndNull reads back as -1 and zero as 0: 7 gives -1, 0 gives 0, -3 gives -1.
    for (const auto& [put, seen] : {std::pair{7, -1}, {0, 0}, {-3, -1}}) {
        EXPECT_EQ(convert->put_EndNull(put), S_OK);
        EXPECT_EQ(convert->get_EndNull(&flag), S_OK);
        EXPECT_EQ(flag, seen) << "after put " << put;
    }
    convOPERATION type = convASCII;
    // ConvertType keeps any value as it is given, even one outside the enumeration such as 42.
    EXPECT_EQ(convert->put_ConvertType(convOPERATION(42)), S_OK);
    EXPECT_EQ(convert->get_ConvertType(&type), S_OK);
    EXPECT_EQ(type, 42);
}

// A by-reference variant points at the caller's array pointer. The test destroys that array itself
// once put_String has returned.
TEST(ConvertObject, StringByReferenceIsAccepted) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    TzByteArray* array = TzByteArrayFromBytes("\x82\xa0", 2);
    TzVariant byRef;
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byRef.pparray = &array;
    EXPECT_EQ(convert->put_String(byRef), S_OK);
    convOPERATION origin = convASCII;
    EXPECT_EQ(convert->get_OriginType(&origin), S_OK);
    EXPECT_EQ(origin, convSJIS);
    TzByteArrayDestroy(array);
}

// An integer, an empty variant and a null array are each refused with DISP_E_TYPEMISMATCH. The
// string put earlier stays stored, terminator included.
TEST(ConvertObject, StringOtherThanByteArrayIsRefusedAndKeepsTheOld) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    ASSERT_EQ(PutString(convert.Get(), "keep"), S_OK);

    TzVariant number;
    number.vt = VT_I4;
    number.lVal = 5;
    TzVariant empty;
    TzVariantInit(&empty);
    TzVariant nullArray;
    nullArray.vt = VT_ARRAY | VT_UI1;
    nullArray.parray = nullptr;
    for (const TzVariant* v : {&number, &empty, &nullArray})
        EXPECT_EQ(convert->put_String(*v), DISP_E_TYPEMISMATCH) << "vt " << v->vt;

    CTzVariant value;
    ASSERT_EQ(convert->get_String(&value), S_OK);
    EXPECT_EQ(ArrayBytes(value), std::string("keep\0", 5));
}

// Each getter, Convert, and Invoke with a null result for a property get answer E_POINTER when
// there is nowhere to write.
TEST(ConvertObject, NullOutPointersAreRefused) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    EXPECT_EQ(convert->get_String(nullptr), E_POINTER);
    EXPECT_EQ(convert->get_Length(nullptr), E_POINTER);
    EXPECT_EQ(convert->get_OriginType(nullptr), E_POINTER);
    EXPECT_EQ(convert->get_ConvertType(nullptr), E_POINTER);
    EXPECT_EQ(convert->Convert(nullptr), E_POINTER);
    EXPECT_EQ(convert->get_EndNull(nullptr), E_POINTER);
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_LENGTH, DISPATCH_PROPERTYGET, nullptr, nullptr),
              E_POINTER);
}

// The out variant already holds an array, and Convert must replace it. Both results end in a zero
// byte because EndNull is still at its default of -1. The second Convert works from the same
// stored Shift_JIS string, which get_String still returns unchanged.
TEST(ConvertObject, ConvertReplacesOldResultAndKeepsTheString) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    ASSERT_EQ(PutString(convert.Get(), "\x82\xa0"), S_OK);
    CTzVariant out;
    out.AttachArray(TzByteArrayFromBytes("stale", 5)); // freed by Convert, or the leak shows
    ASSERT_EQ(convert->put_ConvertType(convJIS), S_OK);
    ASSERT_EQ(convert->Convert(&out), S_OK);
    EXPECT_EQ(ArrayBytes(out), std::string("\x1b$B\x24\x22\x1b(B\0", 9));
    ASSERT_EQ(convert->put_ConvertType(convEUC), S_OK);
    ASSERT_EQ(convert->Convert(&out), S_OK);
    EXPECT_EQ(ArrayBytes(out), std::string("\xa4\xa2\0", 3));
    CTzVariant stored;
    ASSERT_EQ(convert->get_String(&stored), S_OK);
    EXPECT_EQ(ArrayBytes(stored), std::string("\x82\xa0\0", 3));
}

// IUnknown reached from IConvert and from IDispatch must be the same pointer. IClassFactory is
// refused, and the out pointer is left null.
TEST(ConvertObject, AnswersForItsThreeInterfacesWithOneIdentity) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    TComPtr<IUnknown> unknown, unknownAgain;
    TComPtr<IDispatch> dispatch;
    TComPtr<IClassFactory> factory;
    EXPECT_EQ(convert->QueryInterface(IID_IUnknown, unknown.Receive()), S_OK);
    EXPECT_EQ(convert->QueryInterface(IID_IDispatch, dispatch.Receive()), S_OK);
    ASSERT_TRUE(dispatch);
    EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, unknownAgain.Receive()), S_OK);
    EXPECT_EQ(unknown.Get(), unknownAgain.Get());
    EXPECT_EQ(convert->QueryInterface(IID_IClassFactory, factory.Receive()), E_NOINTERFACE);
    EXPECT_FALSE(factory);
}

// DllCanUnloadNow says S_FALSE while an object lives and S_OK once it is gone. A LockServer(true)
// keeps the module held after its factory is released, until a LockServer(false) through a new
// factory undoes it.
TEST(ConvertObject, ModuleStaysWhileObjectsOrLocksLive) {
    auto canUnload = EntryPoint<PFN_DllCanUnloadNow>("DllCanUnloadNow");
    auto getClassObject = EntryPoint<PFN_DllGetClassObject>("DllGetClassObject");
    ASSERT_TRUE(canUnload && getClassObject);

    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    EXPECT_EQ(canUnload(), S_FALSE);
    convert.Reset();
    EXPECT_EQ(canUnload(), S_OK);

    TComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_Convert, IID_IClassFactory, factory.Receive()), S_OK);
    ASSERT_EQ(factory->LockServer(true), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    ASSERT_EQ(getClassObject(CLSID_Convert, IID_IClassFactory, factory.Receive()), S_OK);
    ASSERT_EQ(factory->LockServer(false), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnload(), S_OK);

    // The out pointer starts at 1 so the test can see that it is cleared. Passing the interface
    // identifier as a class identifier makes the class unknown.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(IID_IConvert, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    auto reg = EntryPoint<HRESULT (*)()>("DllRegisterServer");
    auto unreg = EntryPoint<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    EXPECT_EQ(reg(), S_OK);
    EXPECT_EQ(unreg(), S_OK);
}

// An outer object that only counts its references, to see where the inner one delegates.
struct CountingOuter final : IUnknown {
    // Starts at 1 for the test's own reference. Neither AddRef nor Release ever deletes, because
    // the object lives on the stack.
    int refs = 1;
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
};

// With an outer object present, the factory hands out only IUnknown; any other interface gets
// CLASS_E_NOAGGREGATION and a null pointer.
TEST(ConvertObject, AggregationOnlyThroughTheUnknownInterface) {
    auto getClassObject = EntryPoint<PFN_DllGetClassObject>("DllGetClassObject");
    ASSERT_TRUE(getClassObject);
    TComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_Convert, IID_IClassFactory, factory.Receive()), S_OK);

    CountingOuter outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IConvert, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    IConvert* convert = nullptr;
    // The inner unknown's QueryInterface returns an IConvert whose reference counting goes to the
    // outer object, so the outer count rises from 1 to 2.
    ASSERT_EQ(inner->QueryInterface(IID_IConvert, reinterpret_cast<void**>(&convert)), S_OK);
    EXPECT_EQ(outer.refs, 2); // the interface counts against the outer object
    ASSERT_EQ(PutString(convert, "\x82\xa0"), S_OK);
    convOPERATION origin = convASCII;
    EXPECT_EQ(convert->get_OriginType(&origin), S_OK);
    EXPECT_EQ(origin, convSJIS);
    convert->Release();
    EXPECT_EQ(outer.refs, 1);
    // Releasing the inner unknown to 0 ends the inner object, while the outer count is back at its
    // own single reference.
    EXPECT_EQ(inner->Release(), 0u);
}

// GetIDsOfNames fills in the identifier of each known name even when one name fails, and sets -1
// for the unknown one. The lowercase "convert" still finds Convert, and the failure shows as
// DISP_E_UNKNOWNNAME for the whole call.
TEST(ConvertObject, DispatchByNameAndIdentifier) {
    auto convert = CreateConvert();
    ASSERT_TRUE(convert);
    const char* names[] = {"String", "convert", "EndNull", "Nothing"};
    DISPID ids[4] = {};
    EXPECT_EQ(convert->GetIDsOfNames(names, 4, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_CONVERT_STRING);
    EXPECT_EQ(ids[1], DISPID_CONVERT_CONVERT);
    EXPECT_EQ(ids[2], DISPID_CONVERT_ENDNULL);
    EXPECT_EQ(ids[3], -1);

    CTzVariant text;
    text.AttachArray(TzByteArrayFromBytes("\x82\xa0", 2));
    // The DISPPARAMS here carries one argument: the byte array to store as String.
    DISPPARAMS put{&text, 1};
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_STRING, DISPATCH_PROPERTYPUT, &put, nullptr), S_OK);

    TzVariant type;
    type.vt = VT_I4;
    type.lVal = convEUC;
    DISPPARAMS putType{&type, 1};
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_CONVERTTYPE, DISPATCH_PROPERTYPUT, &putType, nullptr),
              S_OK);
    // A byte array given for EndNull is refused, since that property takes a number.
    DISPPARAMS putWrongType{&text, 1};
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_ENDNULL, DISPATCH_PROPERTYPUT, &putWrongType, nullptr),
              DISP_E_TYPEMISMATCH);

    CTzVariant result;
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_LENGTH, DISPATCH_PROPERTYGET, nullptr, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    // Length 3 is the 2 stored bytes plus the zero byte.
    EXPECT_EQ(result.lVal, 3);
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_ORIGINTYPE, DISPATCH_PROPERTYGET, nullptr, &result),
              S_OK);
    EXPECT_EQ(result.lVal, convSJIS);
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_CONVERT, DISPATCH_METHOD, nullptr, &result), S_OK);
    // Converting through dispatch yields the EUC-JP bytes followed by a zero byte, because EndNull
    // was never changed from its default.
    EXPECT_EQ(ArrayBytes(result), std::string("\xa4\xa2\0", 3));

    // Length has no put, so putting it fails like an unknown identifier such as 99. A put with no
    // parameters at all gets DISP_E_BADPARAMCOUNT.
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_LENGTH, DISPATCH_PROPERTYPUT, &putType, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(convert->Invoke(99, DISPATCH_PROPERTYGET, nullptr, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(convert->Invoke(DISPID_CONVERT_STRING, DISPATCH_PROPERTYPUT, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    unsigned count = 9;
    EXPECT_EQ(convert->GetTypeInfoCount(&count), S_OK);
    // A count of 0 means the object provides no type information.
    EXPECT_EQ(count, 0u);
}

} // namespace
