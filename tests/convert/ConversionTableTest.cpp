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
        // Half-width katakana alone in a JIS line come after ESC ( I.
        DetectCase{"EscParenI", "abc\x1b(I12\x1b(B", convJIS},
        DetectCase{"EscParenWithoutFinal", "abc\x1b(", convASCII},
        DetectCase{"SjisLeadBelowA0", "a\x82\xa0", convSJIS},
        DetectCase{"EucPair", "\xa4\xa2", convEUC},
        // Half-width katakana look like EUC-JP: such Shift_JIS text is taken as EUC-JP.
        DetectCase{"SjisStartingWithHalfWidthKana", "\xb1\x82\xa0", convEUC},
        DetectCase{"HighByteThenLow", "\xe0\x40", convSJIS},
        DetectCase{"HighByteAtEnd", "x\xfc", convSJIS},
        DetectCase{"HighBytesSkippedUntilEuc", "\xe0\xe0\xa1\xa1", convEUC},
        DetectCase{"StopsAtZeroByte", std::string("ab\0\x82\xa0", 5), convASCII},
        // UTF-8 is never detected (the caller names it): あ in UTF-8 reads as Shift_JIS.
        DetectCase{"Utf8IsNotDetected", "\xe3\x81\x82", convSJIS}),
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
        // In a katakana run (ESC ( I) the bytes above 0x5F name no character and stay
        // themselves, 8-bit katakana stay katakana, and SI returns to ASCII as in a pair run.
        ConvertCase{"JisKatakanaRunToSjis",
                    "\x1b(I1a\xb2\x0f"
                    "1",
                    convSJIS, false,
                    "\xb1"
                    "a\xb2"
                    "1"},
        ConvertCase{"JisKatakanaRunToEuc", "\x1b(I1 2\n", convEUC, false, "\x8e\xb1 \x8e\xb2\n"},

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

        ConvertCase{"SjisToUtf8", "\x82\xa0", convUTF8, true, "\xe3\x81\x82" + Z},
        // Encodings the component does not convert into give the text unchanged.
        ConvertCase{"SjisToUcs2Unchanged", "\x82\xa0", convUCS2, true, "\x82\xa0" + Z},
        ConvertCase{"JisToAsciiUnchanged", kJisA, convASCII, false, kJisA},
        ConvertCase{"OutOfRangeTypeUnchanged", "\x82\xa0", convOPERATION(9), false, "\x82\xa0"},
        // Conversion works on the text before the first zero byte.
        ConvertCase{"StopsAtZeroByte", std::string("\x82\xa0\0\x82\xa0", 5), convJIS, false,
                    kJisA}),
    [](const auto& info) { return info.param.name; });

// Conversions into and out of UTF-8, with the origin named as callers name it.
struct Utf8Case {
    const char* name;
    std::string input;
    convOPERATION origin, target;
    std::string expected; // without a zero byte
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, Result) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(testsupport::ConvertFromWithTamzu(c.input, c.origin, c.target), c.expected);
}

const std::string kUtf8A = "\xe3\x81\x82";    // あ
const std::string kUtf8Geta = "\xe3\x80\x93"; // 〓
const std::string kSjisGeta = "\x81\xac";

INSTANTIATE_TEST_SUITE_P(
    Tamzu, Utf8Conversion,
    ::testing::Values(
        // Ill-formed UTF-8: one geta for each broken start, and reading goes on at the byte
        // that broke it.
        Utf8Case{"StrayContinuation",
                 "a\x80"
                 "b",
                 convUTF8, convSJIS, "a" + kSjisGeta + "b"},
        Utf8Case{"OverlongSlash", "\xc0\xaf", convUTF8, convSJIS, kSjisGeta + kSjisGeta},
        Utf8Case{"OverlongThreeBytes", "\xe0\x80\xaf", convUTF8, convSJIS,
                 kSjisGeta + kSjisGeta + kSjisGeta},
        Utf8Case{"OverlongFourBytes", "\xf0\x8f\xbf\xbf", convUTF8, convSJIS,
                 kSjisGeta + kSjisGeta + kSjisGeta + kSjisGeta},
        Utf8Case{"Surrogate", "\xed\xa0\x80" + kUtf8A, convUTF8, convSJIS,
                 kSjisGeta + kSjisGeta + kSjisGeta + kSjisA},
        Utf8Case{"PastU10FFFF", "\xf4\x90\x80\x80", convUTF8, convSJIS,
                 kSjisGeta + kSjisGeta + kSjisGeta + kSjisGeta},
        Utf8Case{"ByteF5", "\xf5x", convUTF8, convSJIS, kSjisGeta + "x"},
        Utf8Case{"TruncatedBeforeAscii",
                 "\xe3\x81"
                 "a",
                 convUTF8, convSJIS, kSjisGeta + "a"},
        Utf8Case{"TruncatedBeforeCharacter", "\xe3\x81" + kUtf8A, convUTF8, convSJIS,
                 kSjisGeta + kSjisA},
        Utf8Case{"TruncatedAtEnd", kUtf8A + "\xf0\x9f\x98", convUTF8, convSJIS, kSjisA + kSjisGeta},
        // Four-byte characters are all beyond code page 932; the last one is still one geta.
        Utf8Case{"Emoji",
                 "a\xf0\x9f\x98\x80"
                 "b",
                 convUTF8, convSJIS, "a" + kSjisGeta + "b"},
        Utf8Case{"LastCodePoint", "\xf4\x8f\xbf\xbf", convUTF8, convSJIS, kSjisGeta},
        Utf8Case{"ByteOrderMark", "\xef\xbb\xbf" + kUtf8A, convUTF8, convSJIS, kSjisGeta + kSjisA},
        Utf8Case{"HalfWidthKatakana", "\xef\xbd\xb1\xef\xbe\x9f", convUTF8, convSJIS, "\xb1\xdf"},
        // 0x5C and 0x7E are the ASCII backslash and tilde; yen and overline land on them.
        Utf8Case{"BackslashAndTilde", "\\~", convUTF8, convSJIS, "\\~"},
        Utf8Case{"YenAndOverline", "\xc2\xa5\xe2\x80\xbe", convUTF8, convSJIS, "\\~"},
        // Where NEC and IBM codes read alike, the code iconv picks.
        Utf8Case{"CircledOneNecRow13", "\xe2\x91\xa0", convUTF8, convSJIS, "\x87\x40"},
        Utf8Case{"RomanOneNecRow13", "\xe2\x85\xa0", convUTF8, convSJIS, "\x87\x54"},
        Utf8Case{"SmallRomanOneIbm", "\xe2\x85\xb0", convUTF8, convSJIS, "\xfa\x40"},
        Utf8Case{"BecauseJisRow2", "\xe2\x88\xb5", convUTF8, convSJIS, "\x81\xe6"},
        Utf8Case{"NecSelectedKanjiAsIbm", "\xe7\xba\x8a", convUTF8, convSJIS, "\xfa\x5c"},
        Utf8Case{"LoneLfBecomesCrLf", kUtf8A + "\nx\r\n", convUTF8, convSJIS, kSjisA + "\r\nx\r\n"},
        Utf8Case{"ToJis",
                 kUtf8A + "\xf0\x9f\x98\x80"
                          "a\xef\xbd\xb1",
                 convUTF8, convJIS, "\x1b$B\x24\x22" + kGeta + "\x1b(Ba\xb1"},
        Utf8Case{"IbmExtensionToJisGeta", "\xe2\x85\xb0", convUTF8, convJIS,
                 "\x1b$B" + kGeta + "\x1b(B"},
        Utf8Case{"ToEuc", kUtf8A + "\xef\xbd\xb1\xe3\x80", convUTF8, convEUC,
                 kEucA + "\x8e\xb1\xa2\xae"},

        // Into UTF-8: every code reads as its own character, duplicates included.
        Utf8Case{"NecRow13RomanOne", "\x87\x54", convSJIS, convUTF8, "\xe2\x85\xa0"},
        Utf8Case{"IbmRomanOne", "\xfa\x4a", convSJIS, convUTF8, "\xe2\x85\xa0"},
        Utf8Case{"NecSelectedSmallRomanOne", "\xee\xef", convSJIS, convUTF8, "\xe2\x85\xb0"},
        Utf8Case{"NecSelectedKanji", "\xed\x40", convSJIS, convUTF8, "\xe7\xba\x8a"},
        Utf8Case{"UserDefinedArea", "\xf0\x40", convSJIS, convUTF8, "\xee\x80\x80"},
        Utf8Case{"SjisBackslashTildeKana", "\\~\xb1", convSJIS, convUTF8, "\\~\xef\xbd\xb1"},
        // What code page 932 gives no character becomes the geta, never a raw byte.
        Utf8Case{"UnassignedPair", "\x85\x40", convSJIS, convUTF8, kUtf8Geta},
        Utf8Case{"SingleBytesWithoutCharacter", "\x80\xa0\xfd\xfe\xff", convSJIS, convUTF8,
                 kUtf8Geta + kUtf8Geta + kUtf8Geta + kUtf8Geta + kUtf8Geta},
        Utf8Case{"LoneLeadAtEnd", "a\x82", convSJIS, convUTF8, "a" + kUtf8Geta},
        Utf8Case{"LineEndsStay", "\x82\xa0\r\n\n", convSJIS, convUTF8, kUtf8A + "\r\n\n"},
        Utf8Case{"JisToUtf8", kJisA + "\xb1\n", convJIS, convUTF8, kUtf8A + "\xef\xbd\xb1\n"},
        Utf8Case{"JisRow13ToUtf8", "\x1b$B\x2d\x21\x1b(B", convJIS, convUTF8, "\xe2\x91\xa0"},
        Utf8Case{"EucToUtf8", kEucA + "\x8e\xb1\x8f\xb0\xa1", convEUC, convUTF8,
                 kUtf8A + "\xef\xbd\xb1" + kUtf8Geta},
        // UTF-8 asked of UTF-8 is the text as it is, ill-formed bytes included.
        Utf8Case{"Utf8ToUtf8AsItIs", "\xff" + kUtf8A, convUTF8, convUTF8, "\xff" + kUtf8A + Z}),
    [](const auto& info) { return info.param.name; });

TEST(Conversion, NamedOriginHoldsUntilTheNextString) {
    auto convert = testsupport::CreateConvert();
    ASSERT_TRUE(convert);
    ASSERT_EQ(testsupport::PutString(convert.Get(), kUtf8A), S_OK);
    ASSERT_EQ(convert->put_OriginType(convUTF8), S_OK);
    convOPERATION origin = convASCII;
    EXPECT_EQ(convert->get_OriginType(&origin), S_OK);
    EXPECT_EQ(origin, convUTF8);
    ASSERT_EQ(convert->put_EndNull(0), S_OK);
    ASSERT_EQ(convert->put_ConvertType(convSJIS), S_OK);
    CTzVariant out;
    ASSERT_EQ(convert->Convert(&out), S_OK);
    EXPECT_EQ(testsupport::ArrayBytes(out), kSjisA);

    // A new string is detected again: the UTF-8 bytes now read as Shift_JIS.
    ASSERT_EQ(testsupport::PutString(convert.Get(), kUtf8A), S_OK);
    EXPECT_EQ(convert->get_OriginType(&origin), S_OK);
    EXPECT_EQ(origin, convSJIS);
}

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
