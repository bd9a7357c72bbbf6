#include "platform/ShiftJis.h"

#include "platform/Utf8.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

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

// Code page 932 for the characters of the Basic Multilingual Plane, 256 to a page, each page
// asked of iconv the first time one of its characters is written: a log line is then a table
// look-up per character instead of a pass through iconv.
class CSjisPages {
public:
    static constexpr std::uint16_t kNone = 0xFFFF; // no code page 932 character

    std::uint16_t Code(char32_t c) {
        std::unique_ptr<Page>& page = m_pages[c >> 8];
        if (!page)
            page = Fill(c >> 8);
        return (*page)[c & 0xFF];
    }

private:
    using Page = std::array<std::uint16_t, 256>;

    static std::string Utf8Of(char32_t c) {
        std::string utf8;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | c >> 6);
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | c >> 12);
            utf8 += char(0x80 | (c >> 6 & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
        return utf8;
    }

    static std::uint16_t CodeOf(std::string_view sjis) {
        if (sjis.size() == 1 && sjis[0] != '\xFF')
            return static_cast<unsigned char>(sjis[0]);
        if (sjis.size() == 2)
            return std::uint16_t(static_cast<unsigned char>(sjis[0]) << 8 |
                                 static_cast<unsigned char>(sjis[1]));
        return kNone;
    }

    static std::unique_ptr<Page> Fill(char32_t high) {
        thread_local Converter converter("CP932", "UTF-8", true);
        auto page = std::make_unique<Page>();
        page->fill(kNone);
        if (high >= 0xD8 && high <= 0xDF)
            return page; // surrogates are no characters
        if (high == 0) {
            // The line feed that parts the others below is one of these: one at a time.
            for (char32_t low = 0; low < 256; ++low)
                (*page)[low] = CodeOf(converter.Run(Utf8Of(low), "\xFF"));
            return page;
        }
        // The whole page in one pass, a line feed after each character (no code page 932 code
        // holds that byte) and 0xFF (no code page 932 byte) for what it cannot hold.
        std::string utf8;
        for (char32_t low = 0; low < 256; ++low)
            utf8 += Utf8Of(high << 8 | low) + '\n';
        const std::string sjis = converter.Run(utf8, "\xFF");
        std::size_t at = 0;
        for (char32_t low = 0; low < 256 && at < sjis.size(); ++low) {
            const std::size_t end = sjis.find('\n', at);
            if (end == std::string::npos)
                break;
            (*page)[low] = CodeOf(std::string_view(sjis).substr(at, end - at));
            at = end + 1;
        }
        return page;
    }

    std::array<std::unique_ptr<Page>, 256> m_pages;
};

} // namespace

std::string Utf8ToSjis(std::string_view utf8) {
    thread_local CSjisPages pages;
    // No character takes more bytes in Shift_JIS than in UTF-8, save a broken byte's geta.
    std::string out(utf8.size() * 2, '\0');
    char* o = out.data();
    const auto geta = [&o] {
        *o++ = '\x81'; // 〓
        *o++ = '\xAC';
    };
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = char(b);
            ++i;
            continue;
        }
        // Japanese text is mostly three-byte characters whose lead puts no bound on the rest.
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && n - i > 2 && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            const char32_t c = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 |
                               char32_t(p[i + 2] & 0x3F);
            i += 3;
            const std::uint16_t code = pages.Code(c);
            if (code == CSjisPages::kNone) {
                geta();
            } else if (code < 0x100) {
                *o++ = char(code);
            } else {
                *o++ = char(code >> 8);
                *o++ = char(code & 0xFF);
            }
            continue;
        }
        std::size_t length = 0;
        const std::optional<char32_t> c = zephtal::DecodeUtf8(utf8, i, &length);
        if (!c) {
            // A bad character is marked once, its continuation bytes with it.
            geta();
            for (++i; i < n && (p[i] & 0xC0) == 0x80;)
                ++i;
            continue;
        }
        i += length;
        const std::uint16_t code = *c > 0xFFFF ? CSjisPages::kNone : pages.Code(*c);
        if (code == CSjisPages::kNone) {
            geta();
        } else if (code < 0x100) {
            *o++ = char(code);
        } else {
            *o++ = char(code >> 8);
            *o++ = char(code & 0xFF);
        }
    }
    out.resize(std::size_t(o - out.data()));
    return out;
}

std::string SjisToUtf8(std::string_view sjis) {
    thread_local Converter converter("UTF-8", "CP932", false);
    return converter.Run(sjis, "\xEF\xBF\xBD");
}

} // namespace zephtal
