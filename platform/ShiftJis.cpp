#include "platform/ShiftJis.h"

#include <iconv.h>

#include <cerrno>

namespace zephtal {
namespace {

// One converter per direction and thread, reset before each use.
class Converter {
public:
    Converter(const char* to, const char* from, bool fromUtf8)
        : m_cd(iconv_open(to, from)), m_fromUtf8(fromUtf8) {}
    ~Converter() {
        if (IsOpen())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as the descriptor -1.
    bool IsOpen() const {
        return m_cd != reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)
    }

    std::string Run(std::string_view in, std::string_view replacement) {
        std::string out;
        if (!IsOpen())
            return std::string(in);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t used = 0;
        while (true) {
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            const std::size_t r = iconv(m_cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<std::size_t>(-1) && srcLeft == 0)
                break;
            if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (srcLeft == 0)
                break;
            // An invalid or unrepresentable character: mark it and go on after its first byte.
            out.replace(used, std::string::npos, replacement);
            out.resize(out.size() + in.size() * 2 + 8);
            used += replacement.size();
            do {
                ++src;
                --srcLeft;
            } while (m_fromUtf8 && srcLeft && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_cd;
    bool m_fromUtf8; // skip a bad character whole, not byte by byte
};

} // namespace

std::string Utf8ToSjis(std::string_view utf8) {
    thread_local Converter converter("CP932", "UTF-8", true);
    return converter.Run(utf8, "\x81\xAC"); // 〓
}

std::string SjisToUtf8(std::string_view sjis) {
    thread_local Converter converter("UTF-8", "CP932", false);
    return converter.Run(sjis, "\xEF\xBF\xBD");
}

} // namespace zephtal
