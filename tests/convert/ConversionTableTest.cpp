// Detection and conversion on small, telling inputs.
#include "ConvertHarness.h"

#include <gtest/gtest.h>

using testsupport::ConvertWithTamzu;

namespace {

struct DetectCase {
    const char* name;
    std::string input;
    convOPERATION origin;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, OriginType) {
    const DetectCase& c = GetParam();
    EXPECT_EQ(ConvertWithTamzu(c.input, convASCII).origin, c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Tamzu, Detection,
    ::testing::Values(
        DetectCase{"Empty", "", convASCII}, DetectCase{"PlainAscii", "hello, world\r\n", convASCII},
        DetectCase{"EscDollar", "abc\x1b$B\x24\x22\x1b(B", convJIS},
        DetectCase{"EscDollarAtEnd", "\x1b$", convJIS},
        DetectCase{"EscWithoutDollar", "\x1b(Bxyz", convASCII},
        DetectCase{"SjisLeadBelowA0", "a\x82\xa0", convSJIS},
        DetectCase{"EucPair", "\xa4\xa2", convEUC},
        // Half-width katakana look like EUC-JP: such Shift_JIS text is taken as EUC-JP.
        DetectCase{"SjisStartingWithHalfWidthKana", "\xb1\x82\xa0", convEUC},
        DetectCase{"HighByteThenLow", "\xe0\x40", convSJIS},
        DetectCase{"HighByteAtEnd", "x\xfc", convSJIS},
        DetectCase{"HighBytesSkippedUntilEuc", "\xe0\xe0\xa1\xa1", convEUC},
        DetectCase{"StopsAtZeroByte", std::string("ab\0\x82\xa0", 5), convASCII}),
    [](const auto& info) { return info.param.name; });

struct ConvertCase {
    const char* name;
    std::string input;
    convOPERATION target;
    bool endNull;
    std::string expected; // the whole result array
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Conversion, ResultArray) {
    const ConvertCase& c = GetParam();
    EXPECT_EQ(ConvertWithTamzu(c.input, c.target, c.endNull).bytes, c.expected);
}

const std::string Z(1, '\0');
const std::string kSjisA = "\x82\xa0";            // あ in Shift_JIS
const std::string kEucA = "\xa4\xa2";             // あ in EUC-JP
const std::string kJisA = "\x1b$B\x24\x22\x1b(B"; // あ in JIS
const std::string kGeta = "\x22\x2e";

INSTANTIATE_TEST_SUITE_P(
    Tamzu, Conversion,
    ::testing::Values(
        // ASCII stays itself whatever is asked; the zero byte follows the end-null flag ...
        ConvertCase{"AsciiToJis", "abc", convJIS, true, "abc" + Z},
        ConvertCase{"AsciiToSjis", "abc", convSJIS, true, "abc" + Z},
        ConvertCase{"AsciiToEuc", "abc", convEUC, true, "abc" + Z},
        ConvertCase{"AsciiToJisWithoutNull", "abc", convJIS, false, "abc"},
        // ... except when asking for the origin itself: the stored bytes plus the zero byte.
        ConvertCase{"AsciiToAsciiWithoutNull", "abc", convASCII, false, "abc" + Z},
        ConvertCase{"SjisToSjisWithoutNull", "\x82\xa0", convSJIS, false, "\x82\xa0" + Z},
        ConvertCase{"EmptyToJis", "", convJIS, true, Z},
        ConvertCase{"EmptyToJisWithoutNull", "", convJIS, false, ""},

        ConvertCase{"SjisAToJis", "\x82\xa0", convJIS, true, kJisA + Z},
        ConvertCase{"SjisAToJisWithoutNull", "\x82\xa0", convJIS, false, kJisA},
        ConvertCase{"SjisRunsToJis", kSjisA + "a" + kSjisA + kSjisA, convJIS, false,
                    kJisA + "a\x1b$B\x24\x22\x24\x22\x1b(B"},
        ConvertCase{"SjisHalfWidthKanaToJisStays8Bit", "\x82\xa0\xb1", convJIS, false,
                    kJisA + "\xb1"},
        ConvertCase{"SjisLead9FToRow5E", "\x9f\x9f", convJIS, false, "\x1b$B\x5e\x21\x1b(B"},
        ConvertCase{"SjisLeadE0ToRow5F", "\x82\xa0\xe0\x40", convJIS, false,
                    "\x1b$B\x24\x22\x5f\x21\x1b(B"},
        // A character JIS X 0208 cannot hold becomes the geta mark; the rest of the line stays.
        ConvertCase{"SjisVendorKanjiToGeta", kSjisA + "\xfa\x40" + kSjisA + "abc\r\n", convJIS,
                    false, "\x1b$B\x24\x22" + kGeta + "\x24\x22\x1b(Babc\r\n"},
        ConvertCase{"SjisLoneLeadAtEndToGeta", "a\x82\xa0\x82", convJIS, false,
                    "a\x1b$B\x24\x22" + kGeta + "\x1b(B"},
        ConvertCase{"SjisLeadBeforeLineEndKeepsLineEnd", "\x82\xa0\x82\r\n", convJIS, false,
                    "\x1b$B\x24\x22" + kGeta + "\x1b(B\r\n"},

        ConvertCase{"JisToSjis", kJisA, convSJIS, false, "\x82\xa0"},
        ConvertCase{"JisEscAtToSjis", "\x1b$@\x24\x22\x1b(J", convSJIS, false, "\x82\xa0"},
        ConvertCase{"JisUnclosedRunToSjis", "\x1b$B\x24\x22\x24\x22", convSJIS, false,
                    "\x82\xa0\x82\xa0"},
        ConvertCase{"JisOddTrailingByteKept", "\x1b$B\x24\x22\x24", convSJIS, false,
                    "\x82\xa0\x24"},
        ConvertCase{"JisUnclosedRunKeepsLineEnd", "\x1b$B\x24\x22\r\n", convSJIS, false,
                    "\x82\xa0\r\n"},
        ConvertCase{"JisShiftInEndsRun", "\x1b$B\x24\x22\x0fZ", convSJIS, false, kSjisA + "Z"},
        ConvertCase{"JisRow5EAnd5F", "\x1b$B\x5e\x21\x5f\x21\x1b(B", convSJIS, false,
                    "\x9f\x9f\xe0\x40"},
        ConvertCase{"JisLoneLfBecomesCrLf", kJisA + "\nx\n", convSJIS, false, "\x82\xa0\r\nx\r\n"},
        ConvertCase{"JisLoneCrBecomesCrLf", kJisA + "\rx\r\n", convSJIS, false,
                    "\x82\xa0\r\nx\r\n"},
        ConvertCase{"JisCrCrLf", kJisA + "\r\r\n", convSJIS, false, "\x82\xa0\r\n\r\n"},
        ConvertCase{"JisToEuc", kJisA + "\n", convEUC, false, "\xa4\xa2\n"},

        ConvertCase{"SjisToEuc", kSjisA + "a\r\n", convEUC, false, kEucA + "a\r\n"},
        ConvertCase{"SjisHalfWidthKanaToEuc", "\x82\xa0\xb1", convEUC, false, "\xa4\xa2\x8e\xb1"},
        ConvertCase{"SjisVendorKanjiToEucGeta", "\x82\xa0\xfa\x40", convEUC, false,
                    "\xa4\xa2\xa2\xae"},

        ConvertCase{"EucToJis", kEucA + "a", convJIS, false, kJisA + "a"},
        ConvertCase{"EucLoneLeadAtEndCopied", "\xa4\xa2\xa4", convJIS, false, kJisA + "\xa4"},
        ConvertCase{"EucHalfWidthKanaToJis", "\xa4\xa2\x8e\xb1", convJIS, false, kJisA + "\xb1"},
        ConvertCase{"EucJisX0212ToJisGeta", "\xa4\xa2\x8f\xb0\xa1", convJIS, false,
                    "\x1b$B\x24\x22" + kGeta + "\x1b(B"},
        ConvertCase{"EucToSjis", "\xa4\xa2\n", convSJIS, false, "\x82\xa0\r\n"},
        ConvertCase{"EucHalfWidthKanaToSjis", "\xa4\xa2\x8e\xb1", convSJIS, false, "\x82\xa0\xb1"},
        ConvertCase{"EucBadTrailKeepsLineEnd", "\xa4\xa2\xa4\r\n", convSJIS, false,
                    "\x82\xa0\x81\xac\r\n"},

        // Encodings the component does not convert into give the text unchanged.
        ConvertCase{"SjisToUtf8Unchanged", "\x82\xa0", convUTF8, true, "\x82\xa0" + Z},
        ConvertCase{"JisToAsciiUnchanged", kJisA, convASCII, false, kJisA},
        ConvertCase{"OutOfRangeTypeUnchanged", "\x82\xa0", convOPERATION(9), false, "\x82\xa0"},
        // Conversion works on the text before the first zero byte.
        ConvertCase{"StopsAtZeroByte", std::string("\x82\xa0\0\x82\xa0", 5), convJIS, false,
                    kJisA}),
    [](const auto& info) { return info.param.name; });

TEST(Conversion, LongInputConvertsWhole) {
    // Far beyond any line: nothing is cut off.
    std::string sjis;
    std::string jis = "\x1b$B";
    for (int i = 0; i < 100000; ++i) {
        sjis += "\x82\xa0";
        jis += "\x24\x22";
    }
    jis += "\x1b(B";
    const auto result = ConvertWithTamzu(sjis, convJIS, false);
    EXPECT_EQ(result.bytes.size(), jis.size());
    EXPECT_TRUE(result.bytes == jis);
}

} // namespace
