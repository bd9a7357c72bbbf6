#include "convert/JisCodec.h"

#include "convert/Cp932.h"

#include <cstring>

namespace tamzu {
namespace {

using Byte = unsigned char;

constexpr Byte kEsc = 0x1B;
constexpr Byte kCr = 0x0D;
constexpr Byte kLf = 0x0A;
constexpr Byte kSo = 0x0E;
constexpr Byte kSi = 0x0F;
constexpr Byte kSs2 = 0x8E; // EUC-JP: a half-width katakana byte follows
constexpr Byte kSs3 = 0x8F; // EUC-JP: a JIS X 0212 pair follows

// The geta mark 〓 stands in for a character the target cannot hold.
constexpr Byte kGetaJis[2] = {0x22, 0x2E};
constexpr char32_t kGetaUnicode = 0x3013;

struct JisPair {
    Byte j1;
    Byte j2;
};

constexpr bool IsJisByte(Byte b) { return b >= 0x21 && b <= 0x7E; }
constexpr bool IsHalfWidthKana(Byte b) { return b >= 0xA1 && b <= 0xDF; }
constexpr bool IsSjisLead(Byte b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsSjisTrail(Byte b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
constexpr bool IsEucByte(Byte b) { return b >= 0xA1 && b <= 0xFE; }

// A valid lead and trail to their JIS row and cell; outside JIS X 0208's range gives the geta.
constexpr JisPair SjisToJisPair(Byte s1, Byte s2) {
    int row = (s1 <= 0x9F ? s1 - 0x81 : s1 - 0xE0 + 0x1F) * 2 + 0x21;
    int cell;
    if (s2 < 0x9F) {
        cell = s2 - 0x1F - (s2 > 0x7F ? 1 : 0);
    } else {
        ++row;
        cell = s2 - 0x7E;
    }
    if (row > 0x7E || cell < 0x21 || cell > 0x7E)
        return {kGetaJis[0], kGetaJis[1]};
    return {Byte(row), Byte(cell)};
}

constexpr void JisToSjisPair(Byte j1, Byte j2, Byte* out) {
    out[0] = Byte((j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0));
    out[1] = Byte((j1 & 1) ? j2 + 0x1F + (j2 >= 0x60 ? 1 : 0) : j2 + 0x7E);
}

// ---- Writers: where decoded characters go -------------------------------------------------

// Shift_JIS output with line ends normalised on the fly: a lone CR or LF becomes CR LF.
struct SjisWriter {
    Byte* out;
    bool afterCr = false;

    void Pair(JisPair p) {
        JisToSjisPair(p.j1, p.j2, out);
        out += 2;
        afterCr = false;
    }
    // A code page 932 code as it is, the NEC and IBM extensions included.
    void Code(Byte s1, Byte s2) {
        out[0] = s1;
        out[1] = s2;
        out += 2;
        afterCr = false;
    }
    void Single(Byte b) {
        if (b == kLf && afterCr) {
            afterCr = false; // its LF was written with the CR
            return;
        }
        if (b == kCr || b == kLf) {
            *out++ = kCr;
            *out++ = kLf;
            afterCr = b == kCr;
            return;
        }
        *out++ = b;
        afterCr = false;
    }
    void HalfWidthKana(Byte b) { Single(b); }
    void Ascii(const Byte* p, std::size_t n) {
        std::memcpy(out, p, n);
        out += n;
        afterCr = false;
    }
};

struct EucWriter {
    Byte* out;

    void Pair(JisPair p) {
        *out++ = p.j1 | 0x80;
        *out++ = p.j2 | 0x80;
    }
    void Code(Byte s1, Byte s2) { Pair(SjisToJisPair(s1, s2)); }
    void Single(Byte b) { *out++ = b; }
    void HalfWidthKana(Byte b) {
        *out++ = kSs2;
        *out++ = b;
    }
    void Ascii(const Byte* p, std::size_t n) {
        std::memcpy(out, p, n);
        out += n;
    }
};

// JIS output: runs of pairs between ESC $ B and ESC ( B; everything else as it is.
struct JisWriter {
    Byte* out;
    bool inRun = false;

    void Pair(JisPair p) {
        if (!inRun) {
            Put3(kEsc, '$', 'B');
            inRun = true;
        }
        *out++ = p.j1;
        *out++ = p.j2;
    }
    void Code(Byte s1, Byte s2) { Pair(SjisToJisPair(s1, s2)); }
    void Single(Byte b) {
        Close();
        *out++ = b;
    }
    // Half-width katakana stay single 8-bit bytes, as the encoder has always written them.
    void HalfWidthKana(Byte b) { Single(b); }
    void Ascii(const Byte* p, std::size_t n) {
        Close();
        std::memcpy(out, p, n);
        out += n;
    }
    void Close() {
        if (inRun) {
            Put3(kEsc, '(', 'B');
            inRun = false;
        }
    }
    void Put3(Byte a, Byte b, Byte c) {
        out[0] = a;
        out[1] = b;
        out[2] = c;
        out += 3;
    }
};

// UTF-8 output: each character as code page 932 reads it; what it cannot read becomes the geta.
struct Utf8Writer {
    Byte* out;

    void Pair(JisPair p) {
        Byte s[2];
        JisToSjisPair(p.j1, p.j2, s);
        Code(s[0], s[1]);
    }
    void Code(Byte s1, Byte s2) {
        const char32_t c = Cp932ToUnicode(s1, s2);
        Put(c ? c : kGetaUnicode);
    }
    // A byte above ASCII here is one code page 932 gives no character (0x80, 0xA0, 0xFD-0xFF,
    // or a lead without its trail): written as it is it would make the output invalid.
    void Single(Byte b) {
        if (b < 0x80)
            *out++ = b;
        else
            Put(kGetaUnicode);
    }
    void HalfWidthKana(Byte b) { Put(0xFF61 + (b - 0xA1)); }
    void Ascii(const Byte* p, std::size_t n) {
        std::memcpy(out, p, n);
        out += n;
    }
    // Only characters of the basic plane come here: code page 932 holds nothing beyond it.
    void Put(char32_t c) {
        if (c < 0x800) {
            *out++ = Byte(0xC0 | (c >> 6));
        } else {
            *out++ = Byte(0xE0 | (c >> 12));
            *out++ = Byte(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = Byte(0x80 | (c & 0x3F));
    }
};

// ---- Readers: how each source encoding is walked ------------------------------------------

// Printable ASCII (space to tilde) is itself in every encoding and every writer, and no reader
// gives it another meaning outside a JIS two-byte run: it goes out in runs rather than byte by
// byte. Writes the run that starts at i, if one does, and moves i past it.
template <class Writer>
inline bool TakePrintableRun(const Byte* p, std::size_t& i, std::size_t n, Writer& w) {
    std::size_t end = i;
    while (end < n && p[end] >= 0x20 && p[end] < 0x7F)
        ++end;
    if (end == i)
        return false;
    w.Ascii(p + i, end - i);
    i = end;
    return true;
}

// JIS: escapes switch between ASCII (ESC ( B, ESC ( J), JIS X 0208 pairs (ESC $ B, ESC $ @) and
// JIS X 0201 katakana (ESC ( I). Pairs are read only from graphic bytes, so a line end or space
// inside an unclosed run stays itself instead of being swallowed into a pair. In katakana mode
// 0x21-0x5F are the half-width katakana; the bytes above them have no character there and stay
// themselves, as a lone byte in a two-byte run does.
template <class Writer> void ReadJis(std::string_view in, Writer& w) {
    enum class Mode { Ascii, TwoByte, Katakana };
    const auto* p = reinterpret_cast<const Byte*>(in.data());
    const std::size_t n = in.size();
    Mode mode = Mode::Ascii;
    for (std::size_t i = 0; i < n;) {
        const Byte b = p[i];
        // The common cases first: a run of pairs, a run of ASCII, a katakana. None is an escape.
        if (mode == Mode::TwoByte) {
            if (IsJisByte(b) && i + 1 < n && IsJisByte(p[i + 1])) {
                do {
                    w.Pair({p[i], p[i + 1]});
                    i += 2;
                } while (i + 1 < n && IsJisByte(p[i]) && IsJisByte(p[i + 1]));
                continue;
            }
        } else if (mode == Mode::Ascii) {
            if (TakePrintableRun(p, i, n, w))
                continue;
        } else if (b >= 0x21 && b <= 0x5F) {
            w.HalfWidthKana(Byte(b | 0x80));
            ++i;
            continue;
        }
        if (b == kEsc && i + 2 < n) {
            const Byte b1 = p[i + 1], b2 = p[i + 2];
            if (b1 == '$' && (b2 == 'B' || b2 == '@')) {
                mode = Mode::TwoByte;
                i += 3;
                continue;
            }
            if (b1 == '(' && (b2 == 'B' || b2 == 'J' || b2 == 'I')) {
                mode = b2 == 'I' ? Mode::Katakana : Mode::Ascii;
                i += 3;
                continue;
            }
        }
        if (b == kSo || b == kSi) {
            mode = Mode::Ascii;
            ++i;
            continue;
        }
        if (mode == Mode::TwoByte && IsJisByte(b) && i + 1 < n && IsJisByte(p[i + 1])) {
            w.Pair({b, p[i + 1]});
            i += 2;
            continue;
        }
        if (IsHalfWidthKana(b))
            w.HalfWidthKana(b);
        else
            w.Single(b);
        ++i;
    }
}

// Shift_JIS. A lead byte without a valid trail becomes the geta and the byte after it is read
// on its own, so nothing that follows is lost.
template <class Writer> void ReadSjis(std::string_view in, Writer& w, bool loneLeadAsGeta) {
    const auto* p = reinterpret_cast<const Byte*>(in.data());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const Byte b = p[i];
        if (TakePrintableRun(p, i, n, w))
            continue;
        if (IsSjisLead(b)) {
            if (i + 1 < n && IsSjisTrail(p[i + 1])) {
                w.Code(b, p[i + 1]);
                i += 2;
            } else {
                if (i + 1 == n && !loneLeadAsGeta)
                    w.Single(b);
                else
                    w.Pair({kGetaJis[0], kGetaJis[1]});
                ++i;
            }
        } else if (IsHalfWidthKana(b)) {
            w.HalfWidthKana(b);
            ++i;
        } else {
            w.Single(b);
            ++i;
        }
    }
}

// EUC-JP. Half-width katakana (SS2) keep their byte; JIS X 0212 characters (SS3), which neither
// JIS nor Shift_JIS can hold, become the geta; a lone lead byte at the very end stays as it is.
template <class Writer> void ReadEuc(std::string_view in, Writer& w) {
    const auto* p = reinterpret_cast<const Byte*>(in.data());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const Byte b = p[i];
        if (TakePrintableRun(p, i, n, w))
            continue;
        if (b < 0x80 || i + 1 == n) {
            w.Single(b);
            ++i;
        } else if (b == kSs2 && IsHalfWidthKana(p[i + 1])) {
            w.HalfWidthKana(p[i + 1]);
            i += 2;
        } else if (b == kSs3 && i + 2 < n && IsEucByte(p[i + 1]) && IsEucByte(p[i + 2])) {
            w.Pair({kGetaJis[0], kGetaJis[1]});
            i += 3;
        } else if (IsEucByte(b) && IsEucByte(p[i + 1])) {
            w.Pair({Byte(b & 0x7F), Byte(p[i + 1] & 0x7F)});
            i += 2;
        } else {
            w.Pair({kGetaJis[0], kGetaJis[1]});
            ++i;
        }
    }
}

// The continuation bytes a UTF-8 lead byte takes, and the range its first one must be in so
// that the form is the shortest and names neither a surrogate nor a point past U+10FFFF.
struct Utf8Lead {
    int continuations;
    Byte firstLow, firstHigh;
};

constexpr Utf8Lead Utf8LeadOf(Byte b) {
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 0, 0}; // ASCII, or a byte that cannot begin a character
}

// UTF-8, strictly: an ill-formed sequence (a stray continuation, an overlong form, a surrogate, a
// truncated character) becomes one geta for its longest valid-looking start, and reading goes
// on at the byte that broke it, so a lost byte swallows no character after it. A character code
// page 932 cannot hold (an emoji) becomes the geta too.
template <class Writer> void ReadUtf8(std::string_view in, Writer& w) {
    const auto* p = reinterpret_cast<const Byte*>(in.data());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const Byte b = p[i];
        if (TakePrintableRun(p, i, n, w))
            continue;
        if (b < 0x80) {
            w.Single(b);
            ++i;
            continue;
        }
        char32_t c;
        bool whole;
        // Japanese text is mostly three-byte characters whose lead puts no bound on the first
        // continuation beyond the usual one (all but 0xE0 and 0xED): read those straight.
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            c = (char32_t(b & 0x0F) << 12) | (char32_t(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            whole = true;
            i += 3;
        } else {
            const Utf8Lead lead = Utf8LeadOf(b);
            c = b & (0x3F >> lead.continuations);
            std::size_t next = i + 1;
            whole = lead.continuations > 0;
            for (int k = 0; whole && k < lead.continuations; ++k, ++next) {
                const Byte low = k == 0 ? lead.firstLow : Byte(0x80);
                const Byte high = k == 0 ? lead.firstHigh : Byte(0xBF);
                whole = next < n && p[next] >= low && p[next] <= high;
                if (!whole)
                    break;
                c = (c << 6) | (p[next] & 0x3F);
            }
            i = next;
        }
        const std::uint16_t code = whole ? UnicodeToCp932(c) : 0;
        if (code == 0)
            w.Pair({kGetaJis[0], kGetaJis[1]});
        else if (code >= 0x100)
            w.Code(Byte(code >> 8), Byte(code & 0xFF));
        else if (IsHalfWidthKana(Byte(code)))
            w.HalfWidthKana(Byte(code));
        else
            w.Single(Byte(code));
    }
}

template <class Writer> std::size_t Finish(Writer& w, Byte* start) {
    return static_cast<std::size_t>(w.out - start);
}

} // namespace

convOPERATION DetectOrigin(std::string_view text) {
    const auto* p = reinterpret_cast<const Byte*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n && p[i] != 0; ++i) {
        const Byte b = p[i];
        if (b == kEsc && i + 1 < n &&
            (p[i + 1] == '$' || (p[i + 1] == '(' && i + 2 < n && p[i + 2] == 'I')))
            return convJIS;
        if (b < 0x80)
            continue;
        if (b <= 0x9F && b >= 0x81)
            return convSJIS;
        if (IsHalfWidthKana(b))
            return convEUC;
        // 0x80, 0xA0, 0xE0-0xFF: a Shift_JIS lead when what follows cannot be an EUC-JP byte.
        if (i + 1 >= n || p[i + 1] <= 0xA0)
            return convSJIS;
    }
    return convASCII;
}

std::size_t ConvertText(convOPERATION origin, convOPERATION target, std::string_view text,
                        unsigned char* out) {
    const bool known =
        origin >= convASCII && origin <= convUCS2 && target >= convASCII && target <= convUCS2;
    switch (known ? origin * 8 + target : -1) {
    case convJIS * 8 + convSJIS: {
        SjisWriter w{out};
        ReadJis(text, w);
        return Finish(w, out);
    }
    case convJIS * 8 + convEUC: {
        EucWriter w{out};
        ReadJis(text, w);
        return Finish(w, out);
    }
    case convSJIS * 8 + convJIS: {
        JisWriter w{out};
        ReadSjis(text, w, true);
        w.Close();
        return Finish(w, out);
    }
    case convSJIS * 8 + convEUC: {
        EucWriter w{out};
        ReadSjis(text, w, false);
        return Finish(w, out);
    }
    case convEUC * 8 + convJIS: {
        JisWriter w{out};
        ReadEuc(text, w);
        w.Close();
        return Finish(w, out);
    }
    case convEUC * 8 + convSJIS: {
        SjisWriter w{out};
        ReadEuc(text, w);
        return Finish(w, out);
    }
    case convSJIS * 8 + convUTF8: {
        Utf8Writer w{out};
        ReadSjis(text, w, true);
        return Finish(w, out);
    }
    case convJIS * 8 + convUTF8: {
        Utf8Writer w{out};
        ReadJis(text, w);
        return Finish(w, out);
    }
    case convEUC * 8 + convUTF8: {
        Utf8Writer w{out};
        ReadEuc(text, w);
        return Finish(w, out);
    }
    case convUTF8 * 8 + convSJIS: {
        SjisWriter w{out};
        ReadUtf8(text, w);
        return Finish(w, out);
    }
    case convUTF8 * 8 + convJIS: {
        JisWriter w{out};
        ReadUtf8(text, w);
        w.Close();
        return Finish(w, out);
    }
    case convUTF8 * 8 + convEUC: {
        EucWriter w{out};
        ReadUtf8(text, w);
        return Finish(w, out);
    }
    default:
        if (!text.empty())
            std::memcpy(out, text.data(), text.size());
        return text.size();
    }
}

} // namespace tamzu
