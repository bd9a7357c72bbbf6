// Every JIS X 0208 character, in every direction the component converts, and every code page 932
// code and Unicode character between Shift_JIS and UTF-8, against glibc iconv.
#include "support/IconvOracle.h"
#include "ConvertHarness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using testsupport::ConvertFromWithTamzu;
using testsupport::ConvertWithTamzu;
using testsupport::Iconv;

namespace {

// The characters iconv accepts in JIS X 0208's rows 1-84, as UTF-8.
std::vector<std::string> JisX0208Characters() {
    std::vector<std::string> chars;
    for (int row = 0x21; row <= 0x74; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const std::string jis = std::string("\x1b$B") + char(row) + char(cell) + "\x1b(B";
            if (auto utf8 = Iconv("UTF-8", "ISO-2022-JP", jis))
                chars.push_back(*utf8);
        }
    return chars;
}

struct Encoded {
    std::string sjis, jis, euc;
};

Encoded EncodeAll(const std::string& utf8) {
    auto sjis = Iconv("CP932", "UTF-8", utf8);
    auto jis = Iconv("ISO-2022-JP", "UTF-8", utf8);
    auto euc = Iconv("EUC-JP", "UTF-8", utf8);
    EXPECT_TRUE(sjis && jis && euc) << "iconv cannot encode: " << utf8;
    return {sjis.value_or(""), jis.value_or(""), euc.value_or("")};
}

// Lines of all the characters, each begun with あ so that its encoding is detected as the
// caller means it, with ASCII between runs.
std::vector<std::string> OracleLines(const char* lineEnd) {
    const auto chars = JisX0208Characters();
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (line.empty())
            line = "あ ";
        line += chars[i];
        if (i % 8 == 7)
            line += " irc " + std::to_string(i) + " ";
        if (i % 32 == 31 || i + 1 == chars.size()) {
            lines.push_back(line + lineEnd);
            line.clear();
        }
    }
    return lines;
}

std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l;
    return text;
}

TEST(IconvOracle, CoversAllOfJisX0208) { EXPECT_EQ(JisX0208Characters().size(), 6879u); }

TEST(IconvOracle, EveryCharacterInEveryDirection) {
    const auto lines = OracleLines("\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Encoded e = EncodeAll(lines[i]);
        SCOPED_TRACE("line " + std::to_string(i) + ": " + lines[i]);
        EXPECT_EQ(ConvertWithTamzu(e.sjis, convJIS, false).bytes, e.jis);
        EXPECT_EQ(ConvertWithTamzu(e.sjis, convEUC, false).bytes, e.euc);
        EXPECT_EQ(ConvertWithTamzu(e.jis, convSJIS, false).bytes, e.sjis);
        EXPECT_EQ(ConvertWithTamzu(e.jis, convEUC, false).bytes, e.euc);
        EXPECT_EQ(ConvertWithTamzu(e.euc, convJIS, false).bytes, e.jis);
        EXPECT_EQ(ConvertWithTamzu(e.euc, convSJIS, false).bytes, e.sjis);
    }
}

TEST(IconvOracle, WholeTextAtOnce) {
    const Encoded e = EncodeAll(Text(OracleLines("\r\n")));
    ASSERT_GT(e.sjis.size(), 20000u);
    EXPECT_TRUE(ConvertWithTamzu(e.sjis, convJIS, false).bytes == e.jis);
    EXPECT_TRUE(ConvertWithTamzu(e.jis, convSJIS, false).bytes == e.sjis);
    EXPECT_TRUE(ConvertWithTamzu(e.euc, convJIS, false).bytes == e.jis);
}

TEST(IconvOracle, LfLineEndsBecomeCrLfInShiftJis) {
    const Encoded lf = EncodeAll(Text(OracleLines("\n")));
    const Encoded crlf = EncodeAll(Text(OracleLines("\r\n")));
    EXPECT_TRUE(ConvertWithTamzu(lf.jis, convSJIS, false).bytes == crlf.sjis);
    EXPECT_TRUE(ConvertWithTamzu(lf.euc, convSJIS, false).bytes == crlf.sjis);
    // Into JIS and EUC-JP line ends are left as they are.
    EXPECT_TRUE(ConvertWithTamzu(lf.sjis, convJIS, false).bytes == lf.jis);
    EXPECT_TRUE(ConvertWithTamzu(lf.jis, convEUC, false).bytes == lf.euc);
}

TEST(IconvOracle, HalfWidthKatakanaBetweenShiftJisAndEucJp) {
    const std::string text = "あ ｱｲｳｴｵ ﾃｽﾄ ｶﾞｷﾞ｡｢｣､･ｰ ﾟ漢字ﾊﾝｶｸ mixed 123\r\n";
    const auto sjis = Iconv("CP932", "UTF-8", text);
    const auto euc = Iconv("EUC-JP", "UTF-8", text);
    ASSERT_TRUE(sjis && euc);
    EXPECT_EQ(ConvertWithTamzu(*sjis, convEUC, false).bytes, *euc);
    EXPECT_EQ(ConvertWithTamzu(*euc, convSJIS, false).bytes, *sjis);
    // Through JIS they travel as 8-bit bytes and come back unchanged.
    const auto jis = ConvertWithTamzu(*sjis, convJIS, false).bytes;
    EXPECT_EQ(ConvertWithTamzu(jis, convSJIS, false).bytes, *sjis);
    EXPECT_EQ(ConvertWithTamzu(*euc, convJIS, false).bytes, jis);
}

// ---- JIS X 0201 katakana in JIS ---------------------------------------------------------------

// iconv's ISO-2022-JP reads no ESC ( I; its ISO-2022-JP-3 does, and its JIS X 0208 and ASCII
// the same way.
std::optional<std::string> JisKatakanaOracle(const std::string& jis) {
    return Iconv("UTF-8", "ISO-2022-JP-3", jis);
}

// Each of the 63 katakana alone after ESC ( I, into every encoding read from JIS.
TEST(IconvOracle, EveryJisX0201KatakanaFromJis) {
    int characters = 0;
    for (int b = 0x21; b <= 0x5F; ++b) {
        const std::string jis = std::string("\x1b(I") + char(b) + "\x1b(B";
        SCOPED_TRACE(testing::PrintToString(jis));
        const auto utf8 = JisKatakanaOracle(jis);
        ASSERT_TRUE(utf8);
        const auto sjis = Iconv("CP932", "UTF-8", *utf8);
        const auto euc = Iconv("EUC-JP", "UTF-8", *utf8);
        ASSERT_TRUE(sjis && euc);
        const auto toUtf8 = ConvertWithTamzu(jis, convUTF8, false);
        EXPECT_EQ(toUtf8.origin, convJIS);
        EXPECT_EQ(toUtf8.bytes, *utf8);
        EXPECT_EQ(ConvertWithTamzu(jis, convSJIS, false).bytes, *sjis);
        EXPECT_EQ(ConvertWithTamzu(jis, convEUC, false).bytes, *euc);
        ++characters;
    }
    EXPECT_EQ(characters, 63);
}

// Katakana runs among ASCII and kanji, ended by every designation, and runs left open over a
// line end or a space, which iconv carries on as the reader does.
TEST(IconvOracle, JisX0201KatakanaAmongOtherRuns) {
    const std::string lines[] = {
        "abc \x1b(I3]Y^F\x1b$B4A;z\x1b(B def\r\n",
        "\x1b(I!\"#$%&'()*+,-./0\x1b(B ok\r\n",
        "\x1b$B$\"\x1b(I6^7^J_\x1b(J tail\r\n",
        "<nick> \x1b(I1 2 3\x1b$@0!0\"\x1b(B\r\n",
        "\x1b(I123\r\n456\x1b(B\r\n",
        "x\x1b(I\x1b(By \x1b(I\x1b$B\x1b(I4\x1b(B\r\n",
        "\x1b(I_^]\\[ZYXWVUTSRQPONMLKJIHGFEDCBA@?>=<;:9876543210/.-,+*)('&%$#\"!\x1b(B\r\n",
    };
    std::string all;
    for (const std::string& jis : lines) {
        all += jis;
        SCOPED_TRACE(testing::PrintToString(jis));
        const auto utf8 = JisKatakanaOracle(jis);
        ASSERT_TRUE(utf8);
        const auto sjis = Iconv("CP932", "UTF-8", *utf8);
        const auto euc = Iconv("EUC-JP", "UTF-8", *utf8);
        ASSERT_TRUE(sjis && euc);
        EXPECT_EQ(ConvertWithTamzu(jis, convUTF8, false).bytes, *utf8);
        EXPECT_EQ(ConvertWithTamzu(jis, convSJIS, false).bytes, *sjis);
        EXPECT_EQ(ConvertWithTamzu(jis, convEUC, false).bytes, *euc);
    }
    // A run left open at a line's end goes on into the next line.
    const auto utf8 = JisKatakanaOracle("\x1b(I12\r\n34");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, "ｱｲ\r\nｳｴ");
    EXPECT_EQ(ConvertWithTamzu("\x1b(I12\r\n34", convUTF8, false).bytes, *utf8);
    EXPECT_EQ(ConvertWithTamzu(all, convUTF8, false).bytes, JisKatakanaOracle(all).value_or(""));
}

// ---- Code page 932 and UTF-8 ----------------------------------------------------------------

const std::string kUtf8Geta = "\xe3\x80\x93";
const std::string kSjisGeta = "\x81\xac";

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// Every code a Shift_JIS text can hold: the single bytes and each lead with each trail.
std::vector<std::string> Cp932Codes() {
    std::vector<std::string> codes;
    for (int b = 0x01; b <= 0xFF; ++b)
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)))
            codes.emplace_back(1, char(b));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead == 0xA0)
            lead = 0xE0;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F)
                codes.push_back(std::string{char(lead), char(trail)});
    }
    return codes;
}

TEST(IconvOracle, EveryCp932CodeToUtf8AndBack) {
    int characters = 0;
    for (const std::string& code : Cp932Codes()) {
        SCOPED_TRACE(testing::PrintToString(code));
        const auto utf8 = Iconv("UTF-8", "CP932", code);
        // What iconv cannot read becomes the geta.
        EXPECT_EQ(ConvertFromWithTamzu(code, convSJIS, convUTF8), utf8.value_or(kUtf8Geta));
        if (!utf8)
            continue;
        ++characters;
        // Back: the code iconv writes for that character (for duplicates, its pick).
        const auto back = Iconv("CP932", "UTF-8", *utf8);
        ASSERT_TRUE(back);
        std::string expected = *back;
        if (expected == "\n" || expected == "\r")
            expected = "\r\n"; // a lone line end becomes CR LF in Shift_JIS, as from JIS
        EXPECT_EQ(ConvertFromWithTamzu(*utf8, convUTF8, convSJIS), expected);
    }
    // ASCII but the zero byte, half-width katakana, JIS X 0208, NEC row 13, the NEC-selected
    // IBM extensions, the IBM extensions and the user-defined area.
    EXPECT_EQ(characters, 127 + 63 + 6879 + 83 + 374 + 388 + 1880);
}

// Every Unicode scalar value, a block at a time: what iconv writes in code page 932, or the geta.
TEST(IconvOracle, EveryUnicodeCharacterToShiftJis) {
    constexpr char32_t kBlock = 512;
    for (char32_t first = 0x80; first < 0x110000; first += kBlock) {
        std::string utf8, expected;
        for (char32_t c = first; c < first + kBlock && c < 0x110000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const std::string one = Utf8Of(c);
            const auto sjis = Iconv("CP932", "UTF-8", one);
            utf8 += one + "|";
            // iconv drops a few characters (the tags) without a word; they too are the geta.
            expected += (sjis && !sjis->empty() ? *sjis : kSjisGeta) + "|";
        }
        if (utf8.empty())
            continue;
        EXPECT_TRUE(ConvertFromWithTamzu(utf8, convUTF8, convSJIS) == expected)
            << "block from U+" << std::hex << unsigned(first);
    }
}

// The JIS X 0208 lines through UTF-8: from each of the three encodings into it, and back.
TEST(IconvOracle, JisX0208LinesThroughUtf8) {
    const auto lines = OracleLines("\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Encoded e = EncodeAll(lines[i]);
        // Code page 932's reading: a few characters (the wave dash, the minus) differ from
        // what ISO-2022-JP reads as.
        const auto utf8 = Iconv("UTF-8", "CP932", e.sjis);
        ASSERT_TRUE(utf8);
        SCOPED_TRACE("line " + std::to_string(i) + ": " + *utf8);
        EXPECT_EQ(ConvertWithTamzu(e.sjis, convUTF8, false).bytes, *utf8);
        EXPECT_EQ(ConvertWithTamzu(e.jis, convUTF8, false).bytes, *utf8);
        EXPECT_EQ(ConvertWithTamzu(e.euc, convUTF8, false).bytes, *utf8);
        EXPECT_EQ(ConvertFromWithTamzu(*utf8, convUTF8, convSJIS), e.sjis);
        EXPECT_EQ(ConvertFromWithTamzu(*utf8, convUTF8, convJIS), e.jis);
        EXPECT_EQ(ConvertFromWithTamzu(*utf8, convUTF8, convEUC), e.euc);
    }
}

} // namespace
