// Tamzu's Shift_JIS <-> JIS conversions, measured beside glibc iconv doing the same work on the
// same input, and the cost of converting one IRC line the way the client does: a new object per
// line, created through the component loader.
#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"
#include "platform/KanaWidth.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZEPHTAL_BENCH_DATA
#error "ZEPHTAL_BENCH_DATA must name the sample text (bench/CMakeLists.txt sets it)"
#endif

namespace {

// Large enough that the per-call overhead (object, copy, allocation) is negligible.
constexpr std::size_t kCorpusBytes = std::size_t(4) << 20;

// A typical channel message: 80 bytes in Shift_JIS, mostly Japanese, ending in CR LF.
constexpr std::string_view kLineUtf8 =
    "PRIVMSG #zatsudan :勉強会は土曜の15:00から、いつもの会議室で。資料はwikiを見て\r\n";

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(hr));
    return text;
}

// Where two byte strings part, for a message that lets the mismatch be found.
std::string Difference(std::string_view got, std::string_view want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return "differs at byte " + std::to_string(at) + " (" + std::to_string(got.size()) +
           " bytes against " + std::to_string(want.size()) + ")";
}

// One iconv descriptor, opened once and reused; each Run starts from the initial shift state.
class CIconv {
public:
    CIconv(const char* from, const char* to)
        : m_cd(iconv_open(to, from)), m_name(std::string(from) + " -> " + to) {
        if (m_cd == kInvalid)
            m_error = "iconv_open " + m_name + ": " + std::strerror(errno);
    }
    ~CIconv() {
        if (m_cd != kInvalid)
            iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // Empty when the descriptor is usable.
    const std::string& Error() const { return m_error; }

    // Converts all of input into out, including the shift back to ASCII at the end. Returns the
    // bytes written, or nothing with Error() set.
    std::optional<std::size_t> Run(std::string_view input, char* out, std::size_t capacity) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv never writes through its input pointer; the cast only satisfies its signature.
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char* next = out;
        std::size_t outLeft = capacity;
        if (iconv(m_cd, &in, &inLeft, &next, &outLeft) == std::size_t(-1) ||
            iconv(m_cd, nullptr, nullptr, &next, &outLeft) == std::size_t(-1)) {
            m_error = "iconv " + m_name + " stopped at byte " +
                      std::to_string(input.size() - inLeft) + ": " + std::strerror(errno);
            return std::nullopt;
        }
        return capacity - outLeft;
    }

    // Room for any Shift_JIS <-> ISO-2022-JP result: at worst every two-byte character stands
    // alone between escapes, eight bytes out for two in.
    static std::size_t Capacity(std::size_t inputSize) { return inputSize * 4 + 64; }

    std::optional<std::string> Whole(std::string_view input) {
        std::string out(Capacity(input.size()), '\0');
        const std::optional<std::size_t> written = Run(input, out.data(), out.size());
        if (!written)
            return std::nullopt;
        out.resize(*written);
        return out;
    }

private:
    static inline const iconv_t kInvalid = iconv_t(-1);
    iconv_t m_cd;
    std::string m_name;
    std::string m_error;
};

// The sample in both encodings, as a client would send and receive it.
struct Corpus {
    std::string error; // why the benchmarks cannot run; empty when they can
    std::string sjis;  // the sample repeated to about kCorpusBytes, code page 932
    std::string jis;   // the same text in ISO-2022-JP
    std::string lineSjis;
    std::string lineJis;
};

// Lines end in CR LF on the wire whatever the file was saved with.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

// UTF-8 to CP932 and ISO-2022-JP directly, then confirms the two forms map onto each other;
// a character outside their shared repertoire would leave the timed conversions comparing
// different work.
bool Encode(std::string_view utf8, const char* what, std::string* sjis, std::string* jis,
            std::string* error) {
    CIconv toSjis("UTF-8", "CP932"), toJis("UTF-8", "ISO-2022-JP");
    CIconv sjisToJis("CP932", "ISO-2022-JP"), jisToSjis("ISO-2022-JP", "CP932");
    for (CIconv* cd : {&toSjis, &toJis, &sjisToJis, &jisToSjis})
        if (!cd->Error().empty()) {
            *error = cd->Error();
            return false;
        }
    std::optional<std::string> s = toSjis.Whole(utf8);
    std::optional<std::string> j = toJis.Whole(utf8);
    if (!s || !j) {
        *error = std::string(what) + ": " + (s ? toJis : toSjis).Error();
        return false;
    }
    std::optional<std::string> sj = sjisToJis.Whole(*s);
    std::optional<std::string> js = jisToSjis.Whole(*j);
    if (!sj || !js) {
        *error = std::string(what) + ": " + (sj ? jisToSjis : sjisToJis).Error();
        return false;
    }
    if (*sj != *j || *js != *s) {
        *error = std::string(what) + " holds characters CP932 and ISO-2022-JP map differently: " +
                 (*sj != *j ? "CP932 -> ISO-2022-JP " + Difference(*sj, *j)
                            : "ISO-2022-JP -> CP932 " + Difference(*js, *s));
        return false;
    }
    if (s->find('\0') != std::string::npos) {
        *error = std::string(what) + " contains a zero byte, where Tamzu's strings end";
        return false;
    }
    *sjis = std::move(*s);
    *jis = std::move(*j);
    return true;
}

Corpus LoadCorpus() {
    Corpus corpus;
    const char* path = std::getenv("ZEPHTAL_BENCH_DATA");
    if (!path || !*path)
        path = ZEPHTAL_BENCH_DATA;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        corpus.error = std::string("cannot open the sample text ") + path;
        return corpus;
    }
    const std::string raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad() || raw.empty()) {
        corpus.error = std::string("cannot read the sample text ") + path + ", or it is empty";
        return corpus;
    }

    std::string sjis, jis;
    if (!Encode(WithCrLf(raw), path, &sjis, &jis, &corpus.error) ||
        !Encode(kLineUtf8, "the IRC line", &corpus.lineSjis, &corpus.lineJis, &corpus.error))
        return corpus;

    // Every copy ends in CR LF, back in ASCII, so the JIS copies join without escapes between.
    const std::size_t copies = (kCorpusBytes + sjis.size() - 1) / sjis.size();
    corpus.sjis.reserve(copies * sjis.size());
    corpus.jis.reserve(copies * jis.size());
    for (std::size_t i = 0; i < copies; ++i) {
        corpus.sjis += sjis;
        corpus.jis += jis;
    }
    return corpus;
}

const Corpus& TheCorpus() {
    static const Corpus corpus = LoadCorpus();
    return corpus;
}

// One direction of conversion and the checks already made for it.
struct Direction {
    convOPERATION target;
    const char* iconvFrom;
    const char* iconvTo;
    const std::string Corpus::*input;
    const std::string Corpus::*expected;
    const std::string Corpus::*lineInput;
    const std::string Corpus::*lineExpected;
    // Results of the one-time output checks: empty when the outputs agreed.
    std::optional<std::string> tamzuChecked = {};
    std::optional<std::string> iconvChecked = {};
    std::optional<std::string> lineChecked = {};
};

Direction g_sjisToJis{.target = convJIS,
                      .iconvFrom = "CP932",
                      .iconvTo = "ISO-2022-JP",
                      .input = &Corpus::sjis,
                      .expected = &Corpus::jis,
                      .lineInput = &Corpus::lineSjis,
                      .lineExpected = &Corpus::lineJis};
Direction g_jisToSjis{.target = convSJIS,
                      .iconvFrom = "ISO-2022-JP",
                      .iconvTo = "CP932",
                      .input = &Corpus::jis,
                      .expected = &Corpus::sjis,
                      .lineInput = &Corpus::lineJis,
                      .lineExpected = &Corpus::lineSjis};

// Creates a Convert object as the client does; the reason when it cannot.
std::string CreateConvert(TComPtr<IConvert>* convert) {
    CComponentLoader& loader = CComponentLoader::Program();
    const HRESULT hr = loader.CreateInstance(CLSID_Convert, IID_IConvert, convert->Receive());
    if (Failed(hr))
        return "cannot create Tamzu's Convert object (" + Hex(hr) + "): " + loader.LastError();
    return {};
}

// Converts once through the object and compares the text (what precedes the terminating zero,
// as the client reads it) with iconv's.
std::string CheckTamzu(IConvert* convert, std::string_view input, convOPERATION target,
                       std::string_view expected, const char* what) {
    CTzVariant text, result;
    if (!text.AttachArray(TzByteArrayFromBytes(input.data(), ULONG(input.size()))))
        return "out of memory";
    HRESULT hr = convert->put_String(text);
    if (Succeeded(hr))
        hr = convert->put_ConvertType(target);
    if (Succeeded(hr))
        hr = convert->Convert(&result);
    if (Failed(hr))
        return std::string("Tamzu failed on ") + what + ": " + Hex(hr);
    const TzByteArray* array = TzVariantByteArray(result);
    if (!array)
        return std::string("Tamzu returned no array for ") + what;
    const auto* bytes = reinterpret_cast<const char*>(array->pvData);
    const std::string_view got(bytes, strnlen(bytes, array->cElements));
    if (got != expected)
        return std::string("Tamzu's output for ") + what +
               " is not iconv's: " + Difference(got, expected);
    return {};
}

void Skip(benchmark::State& state, const std::string& why) { state.SkipWithError(why.c_str()); }

// ---- Throughput on the whole text ---------------------------------------------------------

void TamzuThroughput(benchmark::State& state, Direction& direction) {
    const Corpus& corpus = TheCorpus();
    if (!corpus.error.empty())
        return Skip(state, corpus.error);
    const std::string& input = corpus.*direction.input;

    TComPtr<IConvert> convert;
    if (const std::string why = CreateConvert(&convert); !why.empty())
        return Skip(state, why);
    if (!direction.tamzuChecked)
        direction.tamzuChecked = CheckTamzu(convert.Get(), input, direction.target,
                                            corpus.*direction.expected, "the text");
    if (!direction.tamzuChecked->empty())
        return Skip(state, *direction.tamzuChecked);

    CTzVariant text;
    if (!text.AttachArray(TzByteArrayFromBytes(input.data(), ULONG(input.size()))))
        return Skip(state, "out of memory");
    for (auto _ : state) {
        CTzVariant result;
        HRESULT hr = convert->put_String(text);
        if (Succeeded(hr))
            hr = convert->put_ConvertType(direction.target);
        if (Succeeded(hr))
            hr = convert->Convert(&result);
        if (Failed(hr)) {
            Skip(state, "Tamzu failed: " + Hex(hr));
            break;
        }
        benchmark::DoNotOptimize(result.parray);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void IconvThroughput(benchmark::State& state, Direction& direction) {
    const Corpus& corpus = TheCorpus();
    if (!corpus.error.empty())
        return Skip(state, corpus.error);
    const std::string& input = corpus.*direction.input;
    const std::string& expected = corpus.*direction.expected;

    CIconv cd(direction.iconvFrom, direction.iconvTo);
    if (!cd.Error().empty())
        return Skip(state, cd.Error());
    std::vector<char> out(CIconv::Capacity(input.size()));
    if (!direction.iconvChecked) {
        const std::optional<std::size_t> written = cd.Run(input, out.data(), out.size());
        direction.iconvChecked =
            !written ? cd.Error()
            : std::string_view(out.data(), *written) != expected
                ? "iconv's output for the text " +
                      Difference(std::string_view(out.data(), *written), expected)
                : std::string();
    }
    if (!direction.iconvChecked->empty())
        return Skip(state, *direction.iconvChecked);

    for (auto _ : state) {
        const std::optional<std::size_t> written = cd.Run(input, out.data(), out.size());
        if (!written) {
            Skip(state, cd.Error());
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void BM_SjisToJis_Tamzu(benchmark::State& state) { TamzuThroughput(state, g_sjisToJis); }
void BM_SjisToJis_Iconv(benchmark::State& state) { IconvThroughput(state, g_sjisToJis); }
void BM_JisToSjis_Tamzu(benchmark::State& state) { TamzuThroughput(state, g_jisToSjis); }
void BM_JisToSjis_Iconv(benchmark::State& state) { IconvThroughput(state, g_jisToSjis); }

BENCHMARK(BM_SjisToJis_Tamzu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToJis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis_Tamzu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis_Iconv)->Unit(benchmark::kMillisecond);

// ---- One IRC line, the client's path --------------------------------------------------------

void TamzuLine(benchmark::State& state, Direction& direction) {
    const Corpus& corpus = TheCorpus();
    if (!corpus.error.empty())
        return Skip(state, corpus.error);
    const std::string& line = corpus.*direction.lineInput;

    // The first object loads the module, which happens once per run, not once per line; it is
    // made here so that the loop measures only what every line pays.
    {
        TComPtr<IConvert> convert;
        if (const std::string why = CreateConvert(&convert); !why.empty())
            return Skip(state, why);
        if (!direction.lineChecked)
            direction.lineChecked = CheckTamzu(convert.Get(), line, direction.target,
                                               corpus.*direction.lineExpected, "the IRC line");
        if (!direction.lineChecked->empty())
            return Skip(state, *direction.lineChecked);
    }

    CComponentLoader& loader = CComponentLoader::Program();
    for (auto _ : state) {
        // Declared in this order so that the result goes before the object, as in the client.
        TComPtr<IConvert> convert;
        CTzVariant text, result;
        LONG length = 0;
        const char* step = "CreateInstance";
        HRESULT hr = loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive());
        if (Succeeded(hr)) {
            step = "String";
            hr = text.AttachArray(TzByteArrayFromBytes(line.data(), ULONG(line.size())))
                     ? convert->put_String(text)
                     : E_OUTOFMEMORY;
        }
        if (Succeeded(hr)) {
            step = "Length";
            hr = convert->get_Length(&length);
        }
        if (Succeeded(hr)) {
            step = "ConvertType";
            hr = convert->put_ConvertType(direction.target);
        }
        if (Succeeded(hr)) {
            step = "Convert";
            hr = convert->Convert(&result);
        }
        if (Failed(hr)) {
            Skip(state, std::string(step) + " failed: " + Hex(hr));
            break;
        }
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(result.parray);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(line.size()));
    state.counters["line_bytes"] = double(line.size());
}

void BM_LineSjisToJis_Tamzu(benchmark::State& state) { TamzuLine(state, g_sjisToJis); }
void BM_LineJisToSjis_Tamzu(benchmark::State& state) { TamzuLine(state, g_jisToSjis); }

BENCHMARK(BM_LineSjisToJis_Tamzu);
BENCHMARK(BM_LineJisToSjis_Tamzu);

// ---- Half-width katakana widened in a line going out in JIS ---------------------------------

// Every line typed into a JIS profile passes here; most hold no half-width katakana (argument 0),
// and those that do are widened (argument 1).
void BM_LineWidenHalfWidthKana(benchmark::State& state) {
    const bool withKana = state.range(0) != 0;
    const std::string line = withKana ? "PRIVMSG #zatsudan :ｶﾞﾝﾊﾞﾚ、今日のﾃﾞﾓはﾊﾟｽ｡ 15:00から\r\n"
                                      : std::string(kLineUtf8);
    const std::string want = withKana
                                 ? "PRIVMSG #zatsudan :ガンバレ、今日のデモはパス。 15:00から\r\n"
                                 : std::string(kLineUtf8);
    if (zephtal::WidenHalfWidthKana(line) != want)
        return Skip(state, "widening: " + Difference(zephtal::WidenHalfWidthKana(line), want));
    for (auto _ : state) {
        std::string widened = zephtal::WidenHalfWidthKana(line);
        benchmark::DoNotOptimize(widened.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(line.size()));
}

BENCHMARK(BM_LineWidenHalfWidthKana)->Arg(0)->Arg(1);

} // namespace
