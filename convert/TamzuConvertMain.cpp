// tamzu-convert: converts files or standard input with Tamzu, loaded the way the program loads
// it, streaming in large blocks so that memory stays flat whatever the size of the text.
// See --help and dist/tamzu-convert.1 for the command line.
#include "ZephtalVersion.h"
#include "convert/Tamzu.h"
#include "platform/ComPtr.h"
#include "platform/ComponentLoader.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Read and converted a block at a time: large enough that the per-call costs vanish, small enough
// to stay in cache and keep memory flat.
constexpr std::size_t kBlockSize = std::size_t(1) << 20;
// Text before the first character that tells its encoding is held back until one comes, as long
// as it is no larger than this; past it the held text goes out as plain ASCII.
constexpr std::size_t kHoldLimit = std::size_t(8) << 20;

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kSo = 0x0E;
constexpr unsigned char kSi = 0x0F;

// The escapes that carry a JIS run left open by one piece into the next; room for one is kept
// before each piece.
constexpr std::string_view kJisTwoByte = "\x1b$B";
constexpr std::string_view kJisKatakana = "\x1b(I";
static_assert(kJisKatakana.size() == kJisTwoByte.size());

constexpr const char* kUsage =
    "usage: tamzu-convert [--from jis|sjis|euc|utf8] --to jis|sjis|euc|utf8 [-o FILE] [FILE...]\n"
    "       tamzu-convert --detect [FILE...]\n"
    "       tamzu-convert --help | --version\n";

constexpr const char* kHelp =
    "Converts Japanese text between JIS (ISO-2022-JP), Shift_JIS, EUC-JP and UTF-8 with Tamzu.\n"
    "Reads the FILEs in order as one text (\"-\" or none: standard input) and writes the\n"
    "converted text to standard output.\n"
    "\n"
    "  --to ENC        convert into ENC: jis, sjis, euc or utf8\n"
    "  --from ENC      read the input as ENC instead of detecting it (UTF-8 is never detected)\n"
    "  --detect        print the detected encoding (ASCII, JIS, SJIS or EUC) and nothing else\n"
    "  -o FILE         write to FILE, replacing it only once the whole text is converted\n"
    "  --help          show this help\n"
    "  --version       show the version\n"
    "\n"
    "Without --from the encoding is the one the first telling bytes of the text show (a JIS\n"
    "escape, or a byte above ASCII); it then holds for the whole text. Text before them (up to\n"
    "8 MiB) is held back until they come; past that, it is written out unchanged as ASCII.\n"
    "The text ends at the first zero byte, as the program reads it. Shift_JIS output has CR LF\n"
    "line ends. Characters the target cannot hold become the geta mark.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure to read, write or convert, 2 on a usage error.\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "tamzu-convert: %s\n%s", problem, kUsage);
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

// The encodings --to and --from name.
struct NamedType {
    std::string_view name;
    convOPERATION type;
};
constexpr NamedType kTypes[] = {
    {"jis", convJIS}, {"sjis", convSJIS}, {"euc", convEUC}, {"utf8", convUTF8}};

std::optional<convOPERATION> TypeByName(std::string_view name) {
    for (const NamedType& t : kTypes)
        if (t.name == name)
            return t.type;
    return std::nullopt;
}

void Complain(const std::string& name, int error) {
    std::fprintf(stderr, "tamzu-convert: %s: %s\n", name.c_str(), std::strerror(error));
}

int ComponentFailure(const char* step, HRESULT hr, const std::string& detail = {}) {
    std::fprintf(stderr, "tamzu-convert: %s failed: 0x%08x%s%s\n", step, unsigned(hr),
                 detail.empty() ? "" : ": ", detail.c_str());
    return kFailure;
}

// ---- The command line ---------------------------------------------------------------------

struct Options {
    std::optional<convOPERATION> from;
    std::optional<convOPERATION> to;
    bool detect = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> output;
    std::vector<std::string> inputs;
};

// Parses argv into *options; returns the problem for the usage message, or null.
const char* ParseArguments(int argc, char** argv, Options* options) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (onlyFiles || arg == "-" || !arg.starts_with("-")) {
            options->inputs.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        // Options with a value take it as the next argument or after '='.
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const bool takesValue = name == "--to" || name == "--from" || name == "-o";
        if (takesValue && !value) {
            if (i + 1 >= argc)
                return "an option needs a value";
            value = argv[++i];
        } else if (!takesValue && value) {
            return "an option takes no value";
        }
        if (name == "--to" || name == "--from") {
            const std::optional<convOPERATION> type = TypeByName(*value);
            if (!type)
                return "unknown encoding (jis, sjis, euc or utf8)";
            (name == "--to" ? options->to : options->from) = type;
        } else if (name == "-o") {
            if (value->empty())
                return "-o needs a file name";
            options->output = std::string(*value);
        } else if (name == "--detect") {
            options->detect = true;
        } else if (name == "--help") {
            options->help = true;
        } else if (name == "--version") {
            options->version = true;
        } else {
            return "unknown option";
        }
    }
    if (options->help || options->version)
        return nullptr;
    if (options->detect && (options->to || options->from))
        return "--detect takes neither --to nor --from";
    if (!options->detect && !options->to)
        return "--to or --detect is needed";
    return nullptr;
}

// ---- Input: the files in order, as one stream ---------------------------------------------

class CInputs {
public:
    explicit CInputs(std::vector<std::string> names) : m_names(std::move(names)) {
        if (m_names.empty())
            m_names.emplace_back("-");
    }
    ~CInputs() { CloseCurrent(); }
    CInputs(const CInputs&) = delete;
    CInputs& operator=(const CInputs&) = delete;

    // Reads up to size bytes from the current file, going on to the next at its end. Returns
    // the bytes read, 0 after the last file, or -1 after saying what failed.
    ssize_t Read(unsigned char* into, std::size_t size) {
        while (m_next <= m_names.size()) {
            if (m_fd < 0) {
                if (m_next == m_names.size())
                    return 0;
                if (!OpenNext())
                    return -1;
            }
            const ssize_t n = ::read(m_fd, into, size);
            if (n > 0)
                return n;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                Complain(DisplayName(m_next - 1), errno);
                return -1;
            }
            CloseCurrent();
        }
        return 0;
    }

    // The identities of the named files and of standard input when it is read, to keep the
    // output from landing on one of them.
    std::vector<std::pair<dev_t, ino_t>> Identities() const {
        std::vector<std::pair<dev_t, ino_t>> ids;
        for (const std::string& name : m_names) {
            struct stat st {};
            if ((name == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st)) == 0 &&
                S_ISREG(st.st_mode))
                ids.emplace_back(st.st_dev, st.st_ino);
        }
        return ids;
    }

private:
    std::string DisplayName(std::size_t index) const {
        return m_names[index] == "-" ? "standard input" : m_names[index];
    }

    bool OpenNext() {
        const std::string& name = m_names[m_next++];
        if (name == "-") {
            m_fd = STDIN_FILENO;
            return true;
        }
        m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            Complain(name, errno);
            return false;
        }
        return true;
    }

    void CloseCurrent() {
        if (m_fd > STDIN_FILENO)
            ::close(m_fd);
        m_fd = -1;
    }

    std::vector<std::string> m_names;
    std::size_t m_next = 0;
    int m_fd = -1;
};

// ---- Output: standard output, or a file replaced only on success ---------------------------

// The temporary file to remove when a signal ends the program before it is renamed.
char g_pendingTemporary[4096];

extern "C" void RemovePendingTemporaryAndExit(int signal) {
    if (g_pendingTemporary[0])
        ::unlink(g_pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class COutput {
public:
    COutput() = default;
    ~COutput() { Abandon(); }
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    // Standard output.
    void UseStandardOutput() {
        m_fd = STDOUT_FILENO;
        m_name = "standard output";
    }

    // A named file: written to a temporary file beside it, which takes its place on Commit. A
    // target that exists but is not a regular file (a device, a pipe) is written directly.
    bool OpenFile(const std::string& path) {
        m_name = path;
        std::string target = path;
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            Complain(path, EISDIR);
            return false;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            m_fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (m_fd < 0)
                Complain(path, errno);
            return m_fd >= 0;
        }
        // Through a symbolic link the file it names is replaced, and the link stays.
        if (exists) {
            if (char* resolved = ::realpath(path.c_str(), nullptr)) {
                target = resolved;
                std::free(resolved);
            }
        }
        mode_t mode;
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string pattern = folder + "." + base + ".tamzu-XXXXXX";
        if (pattern.size() >= sizeof g_pendingTemporary) {
            Complain(path, ENAMETOOLONG);
            return false;
        }
        // Signals are held off while the name is recorded, so the handler never sees half of it.
        sigset_t all, previous;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous);
        m_fd = ::mkstemp(pattern.data());
        const int error = errno;
        if (m_fd >= 0)
            std::memcpy(g_pendingTemporary, pattern.c_str(), pattern.size() + 1);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (m_fd < 0) {
            Complain(folder.empty() ? path : folder, error);
            return false;
        }
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal, RemovePendingTemporaryAndExit);
        m_temporary = pattern;
        m_target = target;
        if (::fchmod(m_fd, mode) != 0) {
            Complain(path, errno);
            return false;
        }
        return true;
    }

    bool Write(const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                Complain(m_name, errno);
                return false;
            }
            p += n;
            size -= std::size_t(n);
        }
        return true;
    }

    // Finishes the output: the temporary file is closed and renamed over the target.
    bool Commit() {
        if (m_temporary.empty())
            return true; // written unbuffered: a failure has shown already
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) {
            Complain(m_name, errno);
            return false;
        }
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            Complain(m_name, errno);
            return false;
        }
        m_temporary.clear();
        g_pendingTemporary[0] = 0;
        return true;
    }

    // A failure: the temporary file goes, the target stays as it was.
    void Abandon() {
        if (m_temporary.empty())
            return;
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        g_pendingTemporary[0] = 0;
    }

    // The identity of the file written, when it is a regular file that already exists.
    std::optional<std::pair<dev_t, ino_t>> Identity(const std::optional<std::string>& path) const {
        struct stat st {};
        if ((path ? ::stat(path->c_str(), &st) : ::fstat(STDOUT_FILENO, &st)) != 0 ||
            !S_ISREG(st.st_mode))
            return std::nullopt;
        return std::pair(st.st_dev, st.st_ino);
    }

private:
    int m_fd = -1;
    std::string m_name;
    std::string m_temporary;
    std::string m_target;
};

// ---- The conversion, a piece at a time -----------------------------------------------------

// Assigns bytes lent by reference: the object takes its own copy, so they need no array of
// their own first.
HRESULT PutByReference(IConvert* convert, const unsigned char* data, std::size_t size) {
    TzByteArray array{1, 0, ULONG(size), const_cast<unsigned char*>(data)};
    TzByteArray* reference = &array;
    TzVariant in;
    in.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    in.pparray = &reference;
    return convert->put_String(in);
}

// Feeds pieces of text to one Tamzu object and writes what comes back. Each piece ends at a line
// end or at another byte after which no character and no Shift_JIS line end can be split (see
// SafeCut), so converting the pieces one by one gives what converting the whole text would.
class CStreamConverter {
public:
    CStreamConverter(IConvert* convert, std::optional<convOPERATION> origin, convOPERATION target,
                     COutput* output)
        : m_convert(convert), m_origin(origin), m_target(target), m_output(output) {}

    HRESULT Start() {
        if (HRESULT hr = m_convert->put_EndNull(0); Failed(hr))
            return hr;
        return m_convert->put_ConvertType(m_target);
    }

    // Converts one piece. The bytes before data (kJisTwoByte.size() of them) are the caller's
    // to lend: a JIS run left open by the previous piece is reopened there.
    bool Piece(unsigned char* data, std::size_t size) {
        if (m_origin) {
            if (*m_origin == convJIS && !m_jisOpenRun.empty() && m_target != convJIS) {
                data -= m_jisOpenRun.size();
                size += m_jisOpenRun.size();
                std::memcpy(data, m_jisOpenRun.data(), m_jisOpenRun.size());
            }
            return Convert(data, size, *m_origin);
        }
        convOPERATION detected = convASCII;
        if (HRESULT hr = Put(data, size); ::Failed(hr))
            return Report("String", hr);
        if (HRESULT hr = m_convert->get_OriginType(&detected); ::Failed(hr))
            return Report("OriginType", hr);
        if (detected == convASCII) {
            m_held.insert(m_held.end(), data, data + size);
            return m_held.size() <= kHoldLimit || FlushHeldAsAscii();
        }
        m_origin = detected;
        if (m_held.empty())
            return Convert(data, size, detected);
        m_held.insert(m_held.end(), data, data + size);
        std::vector<unsigned char> held;
        held.swap(m_held);
        return Convert(held.data(), held.size(), detected);
    }

    // The end of the text: what was held back without telling its encoding goes out as it is,
    // as Tamzu converts plain ASCII.
    bool Finish() { return FlushHeldAsAscii(); }

private:
    HRESULT Put(const unsigned char* data, std::size_t size) {
        return PutByReference(m_convert, data, size);
    }

    bool Convert(const unsigned char* data, std::size_t size, convOPERATION origin) {
        if (HRESULT hr = Put(data, size); ::Failed(hr))
            return Report("String", hr);
        if (HRESULT hr = m_convert->put_OriginType(origin); ::Failed(hr))
            return Report("OriginType", hr);
        CTzVariant out;
        if (HRESULT hr = m_convert->Convert(&out); ::Failed(hr))
            return Report("Convert", hr);
        const TzByteArray* result = TzVariantByteArray(out);
        if (!result)
            return Report("Convert", DISP_E_TYPEMISMATCH);
        if (origin == convJIS)
            m_jisOpenRun = OpenJisRunAtEnd(data, size);
        // Text asked for in its own encoding comes back whole, its zero byte included.
        const auto* bytes = reinterpret_cast<const char*>(result->pvData);
        if (!m_output->Write(bytes, strnlen(bytes, result->cElements)))
            m_failed = true;
        return !m_failed;
    }

    bool FlushHeldAsAscii() {
        const bool ok = m_held.empty() || m_output->Write(m_held.data(), m_held.size());
        std::vector<unsigned char>().swap(m_held);
        m_failed = m_failed || !ok;
        return ok;
    }

    bool Report(const char* step, HRESULT hr) {
        ComponentFailure(step, hr);
        m_failed = true;
        return false;
    }

    // The escape that reopens the run JIS text ends inside (two-byte or katakana), empty when
    // it ends in ASCII: decided by its last shift (an escape, or SO or SI, which the reader takes
    // as a return to ASCII); without one it is as it began.
    std::string_view OpenJisRunAtEnd(const unsigned char* p, std::size_t n) const {
        for (std::size_t i = n; i-- > 0;) {
            if (p[i] == kSo || p[i] == kSi)
                return {};
            if (p[i] == kEsc && i + 2 < n) {
                if (p[i + 1] == '$' && (p[i + 2] == 'B' || p[i + 2] == '@'))
                    return kJisTwoByte;
                if (p[i + 1] == '(' && p[i + 2] == 'I')
                    return kJisKatakana;
                if (p[i + 1] == '(' && (p[i + 2] == 'B' || p[i + 2] == 'J'))
                    return {};
            }
        }
        return m_jisOpenRun;
    }

    IConvert* m_convert;
    std::optional<convOPERATION> m_origin;
    convOPERATION m_target;
    COutput* m_output;
    std::string_view m_jisOpenRun; // kJisTwoByte, kJisKatakana or empty
    bool m_failed = false;
    std::vector<unsigned char> m_held;
};

// Where a piece may end within buffered text: after its last line feed, or, in a line longer
// than the buffer, after the last byte below '!' other than ESC and a CR before an LF. Such a
// byte is never part of a multi-byte character in any of the encodings, closes an open JIS run
// in the writer, and leaves no CR LF to be split. Returns 0 when there is no such place.
std::size_t SafeCut(const unsigned char* p, std::size_t n, bool mayCutInsideLine) {
    if (const void* lf = ::memrchr(p, kLf, n))
        return std::size_t(static_cast<const unsigned char*>(lf) - p) + 1;
    if (!mayCutInsideLine)
        return 0;
    for (std::size_t k = n - 1; k > 0; --k) {
        const unsigned char b = p[k - 1];
        if (b < 0x21 && b != kEsc && b != kCr)
            return k;
        if (b == kCr && p[k] != kLf)
            return k;
    }
    return 0;
}

// What a piece handler answers: go on reading, the text is done with, or a failure (said).
enum class PieceResult { More, Done, Failed };

// Reads the inputs a block at a time and hands onPiece(data, size) whole pieces, keeping the
// unfinished line for the next block; kJisTwoByte.size() bytes before each piece are the
// handler's to use. The text ends at the first zero byte.
template <class OnPiece> bool ReadPieces(CInputs& inputs, OnPiece onPiece) {
    const std::size_t slack = kJisTwoByte.size();
    std::size_t capacity = kBlockSize;
    std::unique_ptr<unsigned char[]> storage(new unsigned char[slack + capacity]);
    unsigned char* buffer = storage.get() + slack;
    std::size_t have = 0;
    bool end = false;
    while (!end || have > 0) {
        if (!end) {
            if (have == capacity) {
                // A line longer than the buffer with no safe place to cut: make room for more.
                std::unique_ptr<unsigned char[]> grown(new unsigned char[slack + capacity * 2]);
                std::memcpy(grown.get() + slack, buffer, have);
                storage = std::move(grown);
                buffer = storage.get() + slack;
                capacity *= 2;
            }
            const ssize_t n = inputs.Read(buffer + have, capacity - have);
            if (n < 0)
                return false;
            if (n == 0) {
                end = true;
            } else if (const void* zero = std::memchr(buffer + have, 0, std::size_t(n))) {
                have = std::size_t(static_cast<const unsigned char*>(zero) - buffer);
                end = true;
            } else {
                have += std::size_t(n);
            }
        }
        const std::size_t cut = end ? have : SafeCut(buffer, have, have == capacity);
        if (cut == 0)
            continue;
        switch (onPiece(buffer, cut)) {
        case PieceResult::More:
            break;
        case PieceResult::Done:
            return true;
        case PieceResult::Failed:
            return false;
        }
        std::memmove(buffer, buffer + cut, have - cut);
        have -= cut;
    }
    return true;
}

// Names the encoding the first telling piece shows, ASCII when none does.
bool Detect(CInputs& inputs, IConvert* convert, convOPERATION* origin) {
    *origin = convASCII;
    return ReadPieces(inputs, [&](unsigned char* data, std::size_t size) {
        if (HRESULT hr = PutByReference(convert, data, size); Failed(hr)) {
            ComponentFailure("String", hr);
            return PieceResult::Failed;
        }
        if (HRESULT hr = convert->get_OriginType(origin); Failed(hr)) {
            ComponentFailure("OriginType", hr);
            return PieceResult::Failed;
        }
        return *origin == convASCII ? PieceResult::More : PieceResult::Done;
    });
}

bool ConvertAll(CInputs& inputs, CStreamConverter& converter) {
    return ReadPieces(inputs,
                      [&](unsigned char* data, std::size_t size) {
                          return converter.Piece(data, size) ? PieceResult::More
                                                             : PieceResult::Failed;
                      }) &&
           converter.Finish();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const char* problem = ParseArguments(argc, argv, &options))
        return Usage(problem);
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : kFailure;
    }
    if (options.version) {
        std::printf("tamzu-convert %s\n", zephtal::version::kVersion);
        return std::fflush(stdout) == 0 ? 0 : kFailure;
    }

    // Every piece comes back in a fresh array of a few MiB. Left to itself the C library would map
    // and unmap each one, faulting its pages in anew every time; from the heap they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);

    CInputs inputs(options.inputs);
    COutput output;
    // Converting a file onto itself would truncate it before it is read.
    if (const auto target = output.Identity(options.output)) {
        for (const auto& input : inputs.Identities())
            if (input == *target) {
                std::fprintf(stderr, "tamzu-convert: %s: the output is also an input\n",
                             options.output ? options.output->c_str() : "standard output");
                return kFailure;
            }
    }

    CComponentLoader& loader = CComponentLoader::Program();
    TComPtr<IConvert> convert;
    if (HRESULT hr = loader.CreateInstance(CLSID_Convert, IID_IConvert, convert.Receive());
        Failed(hr))
        return ComponentFailure("creating Convert", hr, loader.LastError());

    if (options.output) {
        if (!output.OpenFile(*options.output))
            return kFailure;
    } else {
        output.UseStandardOutput();
    }

    bool ok;
    if (options.detect) {
        convOPERATION origin = convASCII;
        ok = Detect(inputs, convert.Get(), &origin);
        if (ok) {
            const std::string line = std::string(OriginName(origin)) + "\n";
            ok = output.Write(line.data(), line.size());
        }
    } else {
        CStreamConverter converter(convert.Get(), options.from, *options.to, &output);
        if (HRESULT hr = converter.Start(); Failed(hr))
            return ComponentFailure("ConvertType", hr);
        ok = ConvertAll(inputs, converter);
    }
    if (!ok || !output.Commit()) {
        output.Abandon();
        return kFailure;
    }
    return 0;
}
