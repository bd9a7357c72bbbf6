#include "platform/KanaWidth.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

using zephtal::HasHalfWidthKana;
using zephtal::WidenHalfWidthKana;

namespace {

constexpr char32_t kVoicedMark = 0xFF9E;
constexpr char32_t kSemiVoicedMark = 0xFF9F;

std::string Utf8(std::u32string_view text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString();
}

// Compatibility normalization: the full-width form of each half-width character, with a sound
// mark composed into the kana before it where a composed character exists.
std::string Nfkc(std::u32string_view text) {
    return QString::fromUcs4(text.data(), qsizetype(text.size()))
        .normalized(QString::NormalizationForm_KC)
        .toStdString();
}

// The spacing mark a chat line wants where normalization gives the combining one.
std::string SpacingMark(char32_t mark) { return mark == kVoicedMark ? "゛" : "゜"; }

TEST(KanaWidth, EveryHalfWidthKanaAndEachSoundMarkAfterItAsNormalizationGivesThem) {
    int composed = 0;
    for (char32_t kana = 0xFF61; kana < kVoicedMark; ++kana) {
        const std::u32string alone{kana};
        SCOPED_TRACE(Utf8(alone));
        EXPECT_TRUE(HasHalfWidthKana(Utf8(alone)));
        EXPECT_EQ(WidenHalfWidthKana(Utf8(alone)), Nfkc(alone));
        EXPECT_EQ(WidenHalfWidthKana("a" + Utf8(alone) + "b"), "a" + Nfkc(alone) + "b");
        for (const char32_t mark : {kVoicedMark, kSemiVoicedMark}) {
            const std::u32string pair{kana, mark};
            const QString normalized = QString::fromStdString(Nfkc(pair));
            // Where there is no composed character the mark stands on its own; so it does where
            // the composed one is beyond JIS X 0208 (ヷ, ヺ), which ISO-2022-JP cannot carry.
            const bool joins = normalized.size() == 1 && normalized != QString("ヷ") &&
                               normalized != QString("ヺ");
            composed += joins;
            EXPECT_EQ(WidenHalfWidthKana(Utf8(pair)),
                      joins ? Nfkc(pair) : Nfkc(alone) + SpacingMark(mark))
                << Utf8(pair);
        }
    }
    // ｶ-ﾄ, ﾊ-ﾎ and ｳ with the voiced mark, ﾊ-ﾎ with the semi-voiced one.
    EXPECT_EQ(composed, 15 + 5 + 1 + 5);
}

TEST(KanaWidth, ASoundMarkWithNothingToJoinIsTheSpacingMark) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {
             Case{"ﾞ", "゛"},
             Case{"ﾟ", "゜"},
             Case{"aﾞbﾟ", "a゛b゜"},
             Case{"ﾞｶ", "゛カ"},
             Case{"ﾞﾞﾟ", "゛゛゜"},
             Case{"ｶﾞﾞ", "ガ゛"},
             Case{"ﾊﾟﾟ", "パ゜"},
             Case{"ｱﾞｳﾟ", "ア゛ウ゜"},
             // Only a half-width kana takes a mark into it; a full-width one keeps its own.
             Case{"カﾞ", "カ゛"},
             Case{"😀ﾟ", "😀゜"},
         }) {
        EXPECT_TRUE(HasHalfWidthKana(c.in)) << c.in;
        EXPECT_EQ(WidenHalfWidthKana(c.in), c.out) << c.in;
    }
}

TEST(KanaWidth, OtherTextIsCopiedByteForByte) {
    const std::string longLine = std::string(100000, 'x') + "日本語😀";
    for (const std::string& text : {
             std::string(),
             std::string("plain ascii"),
             std::string("日本語のカタカナ、ひらがな。"),
             std::string("😀👍🏽 café 𠮷 한국어"),
             // The neighbours of the range: ｠ (U+FF60) and the half-width hangul filler (U+FFA0),
             // Ａ (U+FF21) and the replacement character, which share the lead byte.
             std::string("\xef\xbd\xa0\xef\xbe\xa0\xef\xbc\xa1\xef\xbf\xbd"),
             // Bytes that are no UTF-8, among them a half-width character cut short.
             std::string("a\xff\xfe\xef"),
             std::string("\xef\xbd"),
             std::string("\xef\xef\xbd"),
             longLine,
         }) {
        EXPECT_FALSE(HasHalfWidthKana(text)) << text;
        EXPECT_EQ(WidenHalfWidthKana(text), text) << text;
    }
    EXPECT_EQ(WidenHalfWidthKana(longLine + "ｱ"), longLine + "ア");
    // A broken lead before a kana stays, and the kana still widens.
    EXPECT_EQ(WidenHalfWidthKana("\xef\xef\xbd\xb1\xff"), "\xef"
                                                          "ア\xff");
}

TEST(KanaWidth, KanaAmongEmojiAndOtherMultiByteText) {
    const std::string in = "😀ｶﾞﾝﾊﾞﾚ👍🏽 café 𠮷野家ﾃﾞｽ｡ "
                           "\xef\xbf\xbdｰﾊﾟｰﾃｨｰ｢ﾖｼ｣､ｦﾞｯ･한국어ｧ";
    const std::string out = "😀ガンバレ👍🏽 café 𠮷野家デス。 "
                            "\xef\xbf\xbdーパーティー「ヨシ」、ヲ゛ッ・한국어ァ";
    EXPECT_TRUE(HasHalfWidthKana(in));
    EXPECT_EQ(WidenHalfWidthKana(in), out);
    EXPECT_FALSE(HasHalfWidthKana(out));
}

} // namespace
