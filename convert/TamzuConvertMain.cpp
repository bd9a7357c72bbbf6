// tamzu-convert: converts standard input with Tamzu, loaded the way the program loads it.
//   tamzu-convert --to jis|sjis|euc|utf8   writes the converted text
//   tamzu-convert --from utf8 --to jis|sjis|euc   the same from UTF-8, which is never detected
//   tamzu-convert --detect            prints the detected encoding
#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr int kUsageError = 2;

int Usage() {
    std::cerr << "usage: tamzu-convert [--from utf8] --to jis|sjis|euc|utf8\n"
                 "       tamzu-convert --detect\n"
                 "Reads bytes from standard input.\n";
    return kUsageError;
}

const char* OriginName(convOPERATION type) {
    switch (type) {
    case convASCII:
        return "ASCII";
    case convJIS:
        return "JIS";
    case convSJIS:
        return "SJIS";
    case convEUC:
        return "EUC";
    case convUTF8:
        return "UTF8";
    case convUCS2:
        return "UCS2";
    }
    return "unknown";
}

int Fail(const char* step, HRESULT hr, const std::string& detail = {}) {
    std::fprintf(stderr, "tamzu-convert: %s failed: 0x%08x%s%s\n", step, unsigned(hr),
                 detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

} // namespace

// The encodings --to and --from name.
struct NamedType {
    std::string_view name;
    convOPERATION type;
};
constexpr NamedType kTargets[] = {
    {"jis", convJIS}, {"sjis", convSJIS}, {"euc", convEUC}, {"utf8", convUTF8}};

bool TypeByName(std::string_view name, convOPERATION* type) {
    for (const NamedType& t : kTargets)
        if (t.name == name) {
            *type = t.type;
            return true;
        }
    return false;
}

int main(int argc, char** argv) {
    convOPERATION target = convASCII;
    bool detect = false;
    bool fromUtf8 = false;
    int at = 1;
    if (argc == 5 && std::string_view(argv[1]) == "--from" && std::string_view(argv[2]) == "utf8") {
        fromUtf8 = true;
        at = 3;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--detect") {
        detect = true;
    } else if (argc == at + 2 && std::string_view(argv[at]) == "--to") {
        if (!TypeByName(argv[at + 1], &target))
            return Usage();
    } else {
        return Usage();
    }

    std::freopen(nullptr, "rb", stdin);
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};

    CComponentLoader& loader = CComponentLoader::Program();
    TComPtr<IConvert> convert;
    if (HRESULT hr = loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive());
        Failed(hr))
        return Fail("creating Convert", hr, loader.LastError());

    CTzVariant in;
    if (!in.AttachArray(TzByteArrayFromBytes(input.data(), ULONG(input.size()))))
        return Fail("reading input", E_OUTOFMEMORY);
    if (HRESULT hr = convert->put_String(in); Failed(hr))
        return Fail("String", hr);

    if (detect) {
        convOPERATION origin = convASCII;
        if (HRESULT hr = convert->get_OriginType(&origin); Failed(hr))
            return Fail("OriginType", hr);
        std::printf("%s\n", OriginName(origin));
        return 0;
    }

    if (fromUtf8)
        if (HRESULT hr = convert->put_OriginType(convUTF8); Failed(hr))
            return Fail("OriginType", hr);
    CTzVariant out;
    if (HRESULT hr = convert->put_ConvertType(target); Failed(hr))
        return Fail("ConvertType", hr);
    if (HRESULT hr = convert->Convert(&out); Failed(hr))
        return Fail("Convert", hr);
    const TzByteArray* result = TzVariantByteArray(out);
    if (!result)
        return Fail("Convert", DISP_E_TYPEMISMATCH, "no array returned");
    // The text is what comes before the first zero byte, as the program uses it.
    const auto* bytes = reinterpret_cast<const char*>(result->pvData);
    const std::size_t length = strnlen(bytes, result->cElements);
    std::fwrite(bytes, 1, length, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
