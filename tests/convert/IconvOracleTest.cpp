// Every JIS X 0208 character, in every direction the component converts, against glibc iconv.
#include "support/IconvOracle.h"
#include "ConvertHarness.h"

#include <gtest/gtest.h>

#include <vector>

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

} // namespace
