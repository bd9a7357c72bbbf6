// The line budget (what the server showed of our prefix, its 005 limits, the worst case before
// either) and the splitter that cuts text to it, measured on the wire as iconv converts it.
#include "irc/MessageSplitter.h"
#include "irc/LineBudget.h"

#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zephtal::WireEncoding;

namespace {

std::string Repeat(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
        all += text;
    return all;
}

// ---- The budget -----------------------------------------------------------------------------

// The prefix a server puts before our relayed lines, for a 7-byte nick, after what it said.
TEST(LineBudgetTest, PrefixFollowsWhatTheServerShowed) {
    struct Case {
        const char* name;
        std::vector<std::string> support; // 005 tokens
        std::string user, host;           // as a JOIN echo or WHO shows them; empty: none
        std::string displayed;            // a 396's host; empty: none
        std::size_t prefix;
    };
    const Case cases[] = {
        // ":" nick "!" "~" USERLEN "@" HOSTLEN " "
        {"WorstCaseFromDefaults", {}, "", "", "", 1 + 7 + 1 + 1 + 10 + 1 + 63 + 1},
        {"WorstCaseFrom005", {"USERLEN=12", "HOSTLEN=40"}, "", "", "", 1 + 7 + 1 + 13 + 1 + 40 + 1},
        {"WithdrawnLimitsAreTheDefaultsAgain",
         {"HOSTLEN=40", "-HOSTLEN"},
         "",
         "",
         "",
         1 + 7 + 1 + 11 + 1 + 63 + 1},
        {"JoinEcho", {"HOSTLEN=40"}, "~zephtal", "127.0.0.1", "", 1 + 7 + 1 + 8 + 1 + 9 + 1},
        // A 396 of the host alone leaves the user name at its worst.
        {"DisplayedHostAlone", {}, "", "", "cloak.example", 1 + 7 + 1 + 11 + 1 + 13 + 1},
        {"DisplayedUserAndHost", {}, "", "", "u@cloak.example", 1 + 7 + 1 + 1 + 1 + 13 + 1},
        {"DisplayedHostAfterJoin",
         {},
         "~z",
         "a-very-long-host.example.net",
         "c.example",
         1 + 7 + 1 + 2 + 1 + 9 + 1},
        // What no server can have: capped, or not believed.
        {"HugeHostLenIsCapped",
         {"HOSTLEN=9999", "USERLEN=9999"},
         "",
         "",
         "",
         1 + 7 + 1 + 1 + CLineBudget::kMaxUserLength + 1 + CLineBudget::kMaxHostLength + 1},
        {"UnreadableFiguresArePassedOver",
         {"HOSTLEN=12345", "USERLEN=x", "HOSTLEN=0"},
         "",
         "",
         "",
         1 + 7 + 1 + 11 + 1 + 63 + 1},
        {"HostTooLongIsNotBelieved",
         {},
         "~z",
         std::string(300, 'h'),
         "",
         1 + 7 + 1 + 11 + 1 + 63 + 1},
        {"HostWithASpaceIsNotBelieved", {}, "~z", "a b", "", 1 + 7 + 1 + 11 + 1 + 63 + 1},
        {"HostAboveAsciiIsNotBelieved", {}, "", "", "h\x82\xa0", 1 + 7 + 1 + 11 + 1 + 63 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLineBudget budget;
        budget.ReadSupportTokens(c.support);
        if (!c.host.empty())
            budget.LearnUserHost(c.user, c.host);
        if (!c.displayed.empty())
            budget.LearnDisplayedHost(c.displayed);
        EXPECT_EQ(budget.PrefixBytes(7), c.prefix);
        EXPECT_EQ(budget.LineBytes(7), 512 - c.prefix);
        budget.Reset();
        EXPECT_FALSE(budget.IsKnown());
        EXPECT_EQ(budget.PrefixBytes(7), 1 + 7 + 1 + 11 + 1 + 63 + 1) << "forgotten";
    }
}

// Whatever a server says, a line keeps room for text: the nick is held to its cap too.
TEST(LineBudgetTest, NoServerValueLeavesTooLittleRoom) {
    CLineBudget budget;
    budget.ReadSupportTokens({"USERLEN=9999", "HOSTLEN=9999"});
    const std::size_t floor = budget.LineBytes(10000);
    EXPECT_EQ(floor, 512 - (1 + CLineBudget::kMaxNickLength + 1 + 1 + CLineBudget::kMaxUserLength +
                            1 + CLineBudget::kMaxHostLength + 1));
    EXPECT_GT(floor, 100u);
    EXPECT_FALSE(budget.LearnUserHost(std::string(CLineBudget::kMaxUserLength + 2, 'u'), "h"));
    EXPECT_FALSE(budget.LearnUserHost("", "h"));
    EXPECT_FALSE(budget.LearnDisplayedHost("u@"));
    EXPECT_FALSE(budget.IsKnown());
}

TEST(LineBudgetTest, TopicAndKickLengths) {
    struct Case {
        std::vector<std::string> support;
        std::optional<std::size_t> topic, kick;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{"TOPICLEN=390", "KICKLEN=180"}, 390, 180},
        {{"TOPICLEN=390", "-TOPICLEN", "KICKLEN="}, std::nullopt, std::nullopt},
        // Past the line the server sets no limit of its own; nonsense changes nothing.
        {{"TOPICLEN=390", "TOPICLEN=4000", "KICKLEN=180", "KICKLEN=1x"}, std::nullopt, 180},
    };
    for (const Case& c : cases) {
        CLineBudget budget;
        budget.ReadSupportTokens(c.support);
        EXPECT_EQ(budget.TopicLength(), c.topic) << testing::PrintToString(c.support);
        EXPECT_EQ(budget.KickLength(), c.kick) << testing::PrintToString(c.support);
    }
}

// ---- The splitter ---------------------------------------------------------------------------

std::string Wire(WireEncoding encoding, const std::string& text) {
    return testsupport::Iconv(encoding == WireEncoding::Jis ? "ISO-2022-JP" : "UTF-8", "UTF-8",
                              text)
        .value_or("<iconv failed>");
}

// The length of the character at the start.
std::size_t FirstCharacter(const std::string& text) { return zephtal::Utf8CharLength(text, 0); }

struct SplitCase {
    const char* name;
    WireEncoding encoding;
    std::string utf8;
    std::string head, tail; // around each piece (UTF-8), CR LF after the tail
    CMessageSplitter::Limits limits;
    std::size_t pieces; // 0: as many as fullness makes it
};

class MessageSplitterTest : public ::testing::TestWithParam<SplitCase> {};

// Every piece's line within the limit as iconv converts it, no character cut, each as full as
// the next character allows, a JIS line closed in every piece, together the whole text.
TEST_P(MessageSplitterTest, PiecesFitAndMakeTheWholeText) {
    const SplitCase& c = GetParam();
    CMessageSplitter splitter(CComponentLoader::Program());
    splitter.SetEncoding(c.encoding);
    const std::string text = std::string(c.utf8);
    const std::string head = std::string(c.head);
    const auto render = [&](std::string_view piece) {
        return head + std::string(piece) + c.tail + "\r\n";
    };
    const std::vector<std::string_view> pieces = splitter.Split(render, text, c.limits);
    if (c.pieces != 0) {
        EXPECT_EQ(pieces.size(), c.pieces);
    }
    std::string whole;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string piece(pieces[i]);
        const std::string wire = Wire(c.encoding, render(piece));
        ASSERT_NE(wire, "<iconv failed>") << "a character cut";
        EXPECT_LE(wire.size(), c.limits.line);
        EXPECT_LE(Wire(c.encoding, piece).size(), c.limits.text);
        const std::string wireHead = Wire(c.encoding, head);
        EXPECT_EQ(wire.substr(0, wireHead.size()), wireHead);
        EXPECT_EQ(wire.substr(wire.size() - c.tail.size() - 2), c.tail + "\r\n");
        if (c.encoding == WireEncoding::Jis && wire.find("\x1b$B") != std::string::npos) {
            EXPECT_LT(wire.rfind("\x1b$B"), wire.rfind("\x1b(B")) << "a JIS run left open";
        }
        whole += piece;
        if (i + 1 < pieces.size()) {
            const std::string rest = text.substr(whole.size());
            const std::string longer = piece + rest.substr(0, FirstCharacter(rest));
            EXPECT_TRUE(Wire(c.encoding, render(longer)).size() > c.limits.line ||
                        Wire(c.encoding, longer).size() > c.limits.text)
                << "a piece shorter than it could be";
        }
    }
    EXPECT_EQ(whole, text);
}

const std::string kHead = "PRIVMSG #x :";
const std::size_t kAsciiRoom = 300 - kHead.size() - 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSplitterTest,
    ::testing::Values(
        SplitCase{"AsciiFillsOneLine",
                  WireEncoding::Jis,
                  std::string(kAsciiRoom, 'a'),
                  kHead,
                  "",
                  {300},
                  1},
        SplitCase{"AsciiOneByteOver",
                  WireEncoding::Jis,
                  std::string(kAsciiRoom + 1, 'b'),
                  kHead,
                  "",
                  {300},
                  2},
        // Trail bytes 0x5C in 表, ソ and 能.
        SplitCase{"ShiftJisDoubleByteInJis",
                  WireEncoding::Jis,
                  Repeat("表示ソフトの能力を日本語で試す。", 30),
                  kHead,
                  "",
                  {427},
                  0},
        SplitCase{"EscapesAtEveryCharacter",
                  WireEncoding::Jis,
                  Repeat("aあbいcう1漢 字", 60),
                  kHead,
                  "",
                  {300},
                  0},
        SplitCase{"JapaneseInUtf8",
                  WireEncoding::Utf8,
                  Repeat("日本語のテストです。", 40),
                  kHead,
                  "",
                  {427},
                  0},
        // Two bytes each in UTF-8, less than the three the splitter first assumes.
        SplitCase{"GreekAndSymbolsInUtf8",
                  WireEncoding::Utf8,
                  Repeat("αβγδ§×÷ΩЖ", 60),
                  kHead,
                  "",
                  {300},
                  0},
        SplitCase{"HalfWidthKatakanaInUtf8",
                  WireEncoding::Utf8,
                  Repeat("ｱｲｳｴｵ", 80),
                  kHead,
                  "",
                  {200},
                  0},
        // An action's framing around every piece.
        SplitCase{"ActionFraming",
                  WireEncoding::Jis,
                  Repeat("動作のテスト ", 60),
                  kHead + "\x01"
                          "ACTION ",
                  "\x01",
                  {427},
                  0},
        // A topic held to the server's TOPICLEN as well as to the line.
        SplitCase{
            "TextLimit", WireEncoding::Jis, Repeat("話題", 100), "TOPIC #x :", "", {427, 101}, 0},
        // A channel name of its own in Japanese: the head's escapes count as well.
        SplitCase{"JapaneseHead",
                  WireEncoding::Jis,
                  Repeat("本文", 200),
                  "PRIVMSG #日本 :",
                  "",
                  {300},
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// A budget that leaves no room for the next character ends the pieces there, at once.
TEST(MessageSplitterLimits, TooSmallForOneCharacter) {
    CMessageSplitter splitter(CComponentLoader::Program());
    const auto render = [](std::string_view piece) { return kHead + std::string(piece) + "\r\n"; };
    const std::size_t bare = kHead.size() + 2;
    struct Case {
        const char* name;
        WireEncoding encoding;
        std::string utf8;
        std::size_t line;
        std::vector<std::string> pieces; // in UTF-8
    };
    const Case cases[] = {
        {"HeadAlonePassesTheLimit", WireEncoding::Jis, "abc", bare - 1, {}},
        {"HeadAloneFillsTheLimit", WireEncoding::Jis, "abc", bare, {}},
        // ESC $ B, two bytes, ESC ( B: eight bytes for one character.
        {"NoRoomForAJisCharacter", WireEncoding::Jis, "あい", bare + 7, {}},
        {"RoomForExactlyOne", WireEncoding::Jis, "あい", bare + 8, {"あ", "い"}},
        {"AsciiFitsJisDoesNot", WireEncoding::Jis, "aあ", bare + 7, {"a"}},
        {"NoRoomForAUtf8Character", WireEncoding::Utf8, "あ", bare + 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        splitter.SetEncoding(c.encoding);
        std::vector<std::string> pieces;
        const std::string text = std::string(c.utf8);
        for (std::string_view piece : splitter.Split(render, text, {c.line}))
            pieces.push_back(std::string(piece));
        std::vector<std::string> expected;
        for (const std::string& utf8 : c.pieces)
            expected.push_back(std::string(utf8));
        EXPECT_EQ(pieces, expected);
    }
}

} // namespace
