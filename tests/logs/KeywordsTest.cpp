// The keyword list: Keyword.txt on disk, and which message texts it catches.
#include "logs/Keywords.h"

#include "FileBytes.h"
#include "platform/Utf8.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using logtest::ReadBytes;
using logtest::WriteBytes;

namespace {

class CountingBeeper final : public IBeeper {
public:
    void Beep() override { ++beeps; }
    int beeps = 0;
};

class KeywordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    fs::path File() const { return fs::path(m_temp.path().toStdString()) / "Keyword.txt"; }

    QTemporaryDir m_temp;
};

using Keywords = std::vector<std::string>;

TEST_F(KeywordsTest, LoadKeepsNonEmptyLinesInOrderAndLeavesTheFileAlone) {
    const std::string content = "abc\r\n\r\nDEF\r\n" + std::string("日本") + "\nlast";
    WriteBytes(File(), content);
    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Keywords(), (Keywords{"abc", "DEF", std::string("日本"), "last"}));
    ASSERT_TRUE(list.Load()); // a second load replaces, never adds
    EXPECT_EQ(list.Keywords(), (Keywords{"abc", "DEF", std::string("日本"), "last"}));
    EXPECT_EQ(ReadBytes(File()), content);
}

TEST_F(KeywordsTest, MissingFileIsCreatedEmpty) {
    CKeywordList list(File().string());
    ASSERT_FALSE(fs::exists(File()));
    EXPECT_TRUE(list.Load());
    EXPECT_TRUE(list.Keywords().empty());
    EXPECT_TRUE(fs::is_regular_file(File()));
    EXPECT_EQ(fs::file_size(File()), 0u);
}

TEST_F(KeywordsTest, LoadReplacesTheListWithWhatTheFileNowHolds) {
    WriteBytes(File(), "one\r\ntwo\r\n");
    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    WriteBytes(File(), "three\r\n");
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Keywords(), Keywords{"three"});
}

TEST_F(KeywordsTest, UnopenableFileGivesFalseAndAnEmptyList) {
    WriteBytes(File(), "a\r\n");
    CKeywordList list((File() / "Keyword.txt").string()); // below a regular file
    EXPECT_FALSE(list.Load());
    EXPECT_TRUE(list.Keywords().empty());
}

struct MatchCase {
    const char* name;
    Keywords keywords;
    std::string text;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class KeywordMatch : public KeywordsTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(KeywordMatch, MatchesAndBeepsOnceOrNeither) {
    const MatchCase& c = GetParam();
    std::string content;
    for (const std::string& keyword : c.keywords)
        content += keyword + "\r\n";
    WriteBytes(File(), content);
    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.Keywords(), c.keywords);

    CountingBeeper beeper;
    EXPECT_EQ(list.Match(c.text, &beeper), c.matches);
    EXPECT_EQ(beeper.beeps, c.matches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, KeywordMatch,
    ::testing::Values(
        MatchCase{"LowerKeywordUpperText", {"zeph"}, "hello ZEPH!", true},
        MatchCase{"UpperKeywordLowerText", {"ZEPH"}, "hello zeph!", true},
        MatchCase{"MixedCase", {"ZePh"}, "zEpH", true},
        MatchCase{"JapaneseInJapanese", {std::string("日本")}, std::string("今日は日本語で"), true},
        MatchCase{"JapaneseWithLettersIgnoringCase",
                  {std::string("日本irc")},
                  std::string("日本IRCです"),
                  true},
        // "ア" is 0x83 0x41: its trail byte is no letter A, in either case.
        MatchCase{"TrailByteIsNotUpperLetter", {"A"}, std::string("ア"), false},
        MatchCase{"TrailByteIsNotLowerLetter", {"a"}, std::string("ア"), false},
        // "ヂ" is 0x83 0x61: upper-casing its trail byte would make it "ア".
        MatchCase{"TrailByteIsNotCaseFolded", {std::string("ア")}, std::string("ヂ"), false},
        MatchCase{"LetterAfterDoubleByteCharacter", {"a"}, std::string("アア") + "A", true},
        // "メモ" is 83 81 83 82; the middle bytes 81 83 spell "＜" across two characters.
        MatchCase{
            "DoubleByteKeywordAcrossCharacters", {std::string("＜")}, std::string("メモ"), false},
        MatchCase{"NoMatch", {"zeph", std::string("日本")}, std::string("ぜふ"), false},
        MatchCase{"TwoMatchingKeywords", {"foo", "bar"}, "foo and bar", true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(KeywordBytes, CaseFixturesHoldTheBytesTheyClaim) {
    // The trail-byte cases above are meaningful only with these encodings.
    EXPECT_EQ(std::string("ア"), "\x83\x41");
    EXPECT_EQ(std::string("ヂ"), "\x83\x61");
    EXPECT_EQ(std::string("メモ").substr(1, 2), std::string("＜"));
}

TEST_F(KeywordsTest, SaveWritesEachKeywordWithCrLfReplacingTheFileAndLoadReadsThemBack) {
    WriteBytes(File(), std::string(100, 'z') + "\r\nold\r\n"); // longer than what replaces it
    const Keywords keywords = {"zeph", std::string("日本語"), "two words", std::string("ソ")};
    ASSERT_TRUE(CKeywordList::Save(File().string(), keywords));
    EXPECT_EQ(ReadBytes(File()), "zeph\r\n" + std::string("日本語") + "\r\ntwo words\r\n" +
                                     std::string("ソ") + "\r\n");

    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Keywords(), keywords);
}

} // namespace
