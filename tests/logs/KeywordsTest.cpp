// The keyword list: Keyword.txt on disk, and which message texts it catches.
#include "logs/Keywords.h"

#include "FileBytes.h"
#include "platform/ShiftJis.h"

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
    // "日本" in Shift_JIS, as every version has kept it.
    const std::string content = "abc\r\n\r\nDEF\r\n\x93\xFA\x96\x7B\nlast";
    WriteBytes(File(), content);
    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Keywords(), (Keywords{"abc", "DEF", "日本", "last"}));
    ASSERT_TRUE(list.Load()); // a second load replaces, never adds
    EXPECT_EQ(list.Keywords(), (Keywords{"abc", "DEF", "日本", "last"}));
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
        content += zephtal::Utf8ToSjis(keyword) + "\r\n";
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
    ::testing::Values(MatchCase{"LowerKeywordUpperText", {"zeph"}, "hello ZEPH!", true},
                      MatchCase{"UpperKeywordLowerText", {"ZEPH"}, "hello zeph!", true},
                      MatchCase{"MixedCase", {"ZePh"}, "zEpH", true},
                      MatchCase{"JapaneseInJapanese", {"日本"}, "今日は日本語で", true},
                      MatchCase{
                          "JapaneseWithLettersIgnoringCase", {"日本irc"}, "日本IRCです", true},
                      MatchCase{"LettersAmongEmoji", {"zeph"}, "😀ZEPH😀", true},
                      MatchCase{"LettersBeforeAnAccent", {"caf"}, "CAFÉ", true},
                      MatchCase{"HalfWidthKana", {"ﾃｽﾄ"}, "ﾃｽﾄです", true},
                      // Only ASCII letters fold; full-width letters and kana widths stay apart.
                      MatchCase{"FullWidthLettersKeepTheirCase", {"ｚｅｐｈ"}, "ＺＥＰＨ", false},
                      MatchCase{"HalfWidthKanaIsNotFullWidth", {"ﾃｽﾄ"}, "テスト", false},
                      // The cases below would match inside a character if the text were matched as
                      // Shift_JIS bytes (see CaseFixturesAreTrapsInShiftJis).
                      MatchCase{"TrailByteIsNotUpperLetter", {"A"}, "ア", false},
                      MatchCase{"TrailByteIsNotLowerLetter", {"a"}, "ア", false},
                      MatchCase{"TrailByteIsNotCaseFolded", {"ア"}, "ヂ", false},
                      MatchCase{"LetterAfterDoubleByteCharacter", {"a"}, "アアA", true},
                      MatchCase{"DoubleByteKeywordAcrossCharacters", {"＜"}, "メモ", false},
                      MatchCase{"GetaIsNoWildcard", {"〓"}, "😀 café 한 𠮷", false},
                      MatchCase{"GetaMatchesItself", {"〓"}, "a〓b", true},
                      MatchCase{"KanjiIsNotItsVariant", {"吉"}, "𠮷野家", false},
                      MatchCase{"NoMatch", {"zeph", "日本"}, "ぜふ", false},
                      MatchCase{"TwoMatchingKeywords", {"foo", "bar"}, "foo and bar", true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(KeywordBytes, CaseFixturesAreTrapsInShiftJis) {
    using zephtal::Utf8ToSjis;
    // "ア" is 83 41 and "ヂ" 83 61: a trail byte that reads as a letter, and that upper-cases
    // into "ア".
    EXPECT_EQ(Utf8ToSjis("ア"), "\x83\x41");
    EXPECT_EQ(Utf8ToSjis("ヂ"), "\x83\x61");
    // "メモ" is 83 81 83 82; its middle bytes spell "＜" across two characters.
    EXPECT_EQ(Utf8ToSjis("メモ").substr(1, 2), Utf8ToSjis("＜"));
    // Every character Shift_JIS cannot hold becomes the geta there.
    EXPECT_EQ(Utf8ToSjis("😀 café 한 𠮷"), Utf8ToSjis("〓 caf〓 〓 〓"));
}

TEST_F(KeywordsTest, SaveWritesEachKeywordWithCrLfReplacingTheFileAndLoadReadsThemBack) {
    WriteBytes(File(), std::string(100, 'z') + "\r\nold\r\n"); // longer than what replaces it
    // "ソ" ends in 0x5C, a backslash when read byte by byte.
    const Keywords keywords = {"zeph", "日本語", "two words", "ソ", "ﾃｽﾄ"};
    ASSERT_TRUE(CKeywordList::Save(File().string(), keywords));
    EXPECT_EQ(ReadBytes(File()),
              "zeph\r\n\x93\xFA\x96\x7B\x8C\xEA\r\ntwo words\r\n\x83\x5C\r\n\xC3\xBD\xC4\r\n");

    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Keywords(), keywords);
}

TEST_F(KeywordsTest, AKeywordShiftJisCannotHoldIsSavedWithTheGeta) {
    ASSERT_TRUE(CKeywordList::Save(File().string(), {"café", "😀", "日本😀語", "한국어"}));
    EXPECT_EQ(ReadBytes(File()), "caf\x81\xAC\r\n\x81\xAC\r\n\x93\xFA\x96\x7B\x81\xAC\x8C\xEA\r\n"
                                 "\x81\xAC\x81\xAC\x81\xAC\r\n");
    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.Keywords(), (Keywords{"caf〓", "〓", "日本〓語", "〓〓〓"}));
}

} // namespace

// The own nick joins the keywords in one match: one beep however many hit, none for no nick.
TEST_F(KeywordsTest, TheOwnNickMatchesBesideTheKeywordsWithOneBeep) {
    WriteBytes(File(), "abc\r\n");
    CKeywordList list(File().string());
    ASSERT_TRUE(list.Load());
    const struct {
        const char* text;
        const char* nick;
        bool matches;
    } cases[] = {
        {"zeph: abc", "Zeph", true},
        {"zeph: hi", "Zeph", true},
        {"zephyr", "Zeph", false},
        {"hi", "", false},
        {"", "", false},
        {"abc", "", true},
    };
    for (const auto& c : cases) {
        CountingBeeper beeper;
        EXPECT_EQ(list.Match(c.text, &beeper, c.nick), c.matches) << c.text << "|" << c.nick;
        EXPECT_EQ(beeper.beeps, c.matches ? 1 : 0) << c.text << "|" << c.nick;
    }
}

// A Keyword.txt in the start folder is the one used; without one, the list lives beside the
// settings file, in a folder made for it if the settings file has not been written yet.
TEST_F(KeywordsTest, TheFileIsTheStartFoldersWhenThereIsOneElseBesideTheSettings) {
    const fs::path start = fs::path(m_temp.path().toStdString()) / "start";
    const fs::path config = fs::path(m_temp.path().toStdString()) / "config" / "Marulend";
    fs::create_directories(start);
    const std::string settingsFile = (config / "Chat.conf").string();

    const std::string beside = CKeywordList::FileLocation(start.string(), settingsFile);
    EXPECT_EQ(beside, (config / "Keyword.txt").string());
    EXPECT_TRUE(fs::is_directory(config));
    CKeywordList list(beside);
    EXPECT_TRUE(list.Load()) << "the list can be created where it is to live";

    WriteBytes(start / "Keyword.txt", "local\r\n");
    EXPECT_EQ(CKeywordList::FileLocation(start.string(), settingsFile),
              (start / "Keyword.txt").string());
    // A folder of that name is no list.
    fs::remove(start / "Keyword.txt");
    fs::create_directory(start / "Keyword.txt");
    EXPECT_EQ(CKeywordList::FileLocation(start.string(), settingsFile), beside);
}
