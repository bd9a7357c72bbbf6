// Unread marks and desktop notices as the session hands them to the views: which lines mark a
// conversation that is not current, which call for the user, and when a mark goes.
#include "SessionFixture.h"

#include <ostream>

using testsupport::SessionFixture;
using Marks = std::vector<std::string>;

namespace {

class UnreadMarks : public SessionFixture {
protected:
    // Registered as "me" with "ぜふ" as a keyword, #a and #b joined, #b current.
    void JoinTwo() {
        WriteKeywords({"ぜふ"});
        Connect();
        Join({"#a", "#b"});
        display.marks.clear();
        display.notices.clear();
    }
};

struct MarkCase {
    const char* name;
    std::vector<std::string> lines; // from the server, after the prefix ":nick!u@h "
    Marks marks;
    Marks notices;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class MarkedLines : public UnreadMarks, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkedLines, MarkTheirConversationAndCallForTheUserOnlyWhenTheyShould) {
    const MarkCase& c = GetParam();
    JoinTwo();
    std::vector<std::string> lines;
    for (const std::string& line : c.lines)
        lines.push_back(":" + line + "\r\n");
    Serve(lines);
    EXPECT_EQ(display.marks, c.marks);
    EXPECT_EQ(display.notices, c.notices);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkedLines,
    ::testing::Values(
        MarkCase{"OnTheCurrentPageNothing", {"bob!u@h PRIVMSG #b :こんにちは"}, {}, {}},
        MarkCase{"ElsewhereOneMarkForNewLines",
                 {"bob!u@h PRIVMSG #a :こんにちは", "bob!u@h PRIVMSG #a :またね"},
                 {"#a|1"},
                 {}},
        MarkCase{"AKeywordElsewhereCallsAndNotifies",
                 {"bob!u@h PRIVMSG #a :ぜふさん"},
                 {"#a|2"},
                 {"#a|bob >ぜふさん\\n"}},
        MarkCase{"AKeywordAfterPlainLinesStrengthensTheMark",
                 {"bob!u@h PRIVMSG #a :やあ", "bob!u@h PRIVMSG #a :ぜふさん"},
                 {"#a|1", "#a|2"},
                 {"#a|bob >ぜふさん\\n"}},
        MarkCase{"PlainLinesAfterAKeywordLeaveTheStrongMark",
                 {"bob!u@h PRIVMSG #a :ぜふさん", "bob!u@h PRIVMSG #a :やあ"},
                 {"#a|2"},
                 {"#a|bob >ぜふさん\\n"}},
        MarkCase{"AKeywordInAnActionElsewhere",
                 {"bob!u@h PRIVMSG #a :\x01"
                  "ACTION ぜふを呼ぶ\x01"},
                 {"#a|2"},
                 {"#a|* bob ぜふを呼ぶ\\n"}},
        // The mark is for conversations out of sight; the notice also for the one on screen,
        // whose window may be in the background (the frame decides).
        MarkCase{"AKeywordOnTheCurrentPageNotifiesWithoutAMark",
                 {"bob!u@h PRIVMSG #b :ぜふさん"},
                 {},
                 {"#b|bob >ぜふさん\\n"}},
        MarkCase{"APrivateMessageCalls",
                 {"carol!u@h PRIVMSG me :いますか"},
                 {"carol|2"},
                 {"carol|carol >いますか\\r\\n"}},
        MarkCase{"APrivateActionCalls",
                 {"carol!u@h PRIVMSG me :\x01"
                  "ACTION 手を振る\x01"},
                 {"carol|2"},
                 {"carol|* carol 手を振る\\n"}},
        // The console is always in sight.
        MarkCase{"WhatGoesToTheConsoleMarksNothing", {"bob!u@h NOTICE #a :お知らせ"}, {}, {}},
        // A topic change is the channel's record, on its page.
        MarkCase{"ATopicChangeIsALineOfItsPage", {"bob!u@h TOPIC #a :ぜふの話"}, {"#a|1"}, {}}));

TEST_F(UnreadMarks, ShowingAConversationClearsItsMarkUntilItIsLeftAgain) {
    JoinTwo();
    Serve({":carol!u@h PRIVMSG me :いますか\r\n", ":bob!u@h PRIVMSG #a :やあ\r\n"});
    ASSERT_EQ(display.marks, (Marks{"carol|2", "#a|1"}));

    display.marks.clear();
    doc->SelectConversation("#a");
    EXPECT_EQ(display.marks, (Marks{"#a|0"}));
    // Current now: its lines mark nothing, and nor does showing it again.
    Serve({":bob!u@h PRIVMSG #a :見てる？\r\n"});
    doc->SelectConversation("#a");
    EXPECT_EQ(display.marks, (Marks{"#a|0"}));

    // Away from it, its lines mark it again; the private conversation keeps its own mark.
    doc->SelectConversation("#b");
    Serve({":bob!u@h PRIVMSG #a :おーい\r\n"});
    EXPECT_EQ(display.marks, (Marks{"#a|0", "#a|1"}));
    EXPECT_EQ(doc->FindConversation("carol")->unread, UnreadMark::Attention);

    // Leaving the current channel shows another one: that one's mark goes too.
    display.marks.clear();
    Serve({":me!u@h PART #b\r\n"});
    ASSERT_EQ(doc->CurrentConversation(), doc->FindConversation("#a"));
    EXPECT_EQ(display.marks, (Marks{"#a|0"}));
}

} // namespace
