// The user's own nickname as a keyword: which lines it calls for the user on, the switch that
// turns it off, a nick change, and the user's own lines, which never call.
#include "SessionFixture.h"

using testsupport::SessionFixture;

namespace {

class OwnNickKeyword : public SessionFixture {
protected:
    // Registered as "me", #a and #b joined, #b current, the display's marks forgotten.
    void JoinTwo() {
        Connect();
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        Join({"#a", "#b"});
        Forget();
    }
    void Forget() {
        display.marks.clear();
        display.notices.clear();
        display.beeps = 0;
    }
    // Whether a line said on #a (out of sight) by bob called for the user.
    bool Calls(const std::string& text) {
        Forget();
        Serve({":bob!u@h PRIVMSG #a :" + text + "\r\n"});
        const bool called = !display.notices.empty();
        EXPECT_EQ(called, display.beeps == 1) << "a call beeps once, a plain line not at all";
        // The mark is set once per conversation; showing #a clears it for the next line.
        doc->SelectConversation("#a");
        doc->SelectConversation("#b");
        return called;
    }
};

TEST_F(OwnNickKeyword, TheNickCallsAsAWordOfItsOwnInAnyCase) {
    JoinTwo();
    const struct {
        const char* text;
        bool calls;
    } cases[] = {
        {"me: are you there", true},
        {"ME, look", true},
        {"hi Me", true},
        {"@me", true},
        {"meさん、こんにちは", true},
        {"「me」", true},
        {"meet at noon", false},
        {"awesome", false},
        {"me_ is someone else", false},
        {"me-chan", false},
        {"[me]", false}, // brackets belong to nicknames
        {"m e", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calls(c.text), c.calls) << c.text;
}

TEST_F(OwnNickKeyword, AHitMarksTheConversationAndNotifies) {
    JoinTwo();
    Serve({":bob!u@h PRIVMSG #a :me: ping\r\n"});
    EXPECT_EQ(display.marks, std::vector<std::string>{"#a|2"});
    EXPECT_EQ(display.notices, std::vector<std::string>{"#a|bob >me: ping\\n"});
}

TEST_F(OwnNickKeyword, TheSwitchTurnsTheNickOffButLeavesTheKeywords) {
    WriteKeywords({"ぜふ"});
    JoinTwo();
    settings::Set(*settings, settings::OwnNickKeyword, 0);
    EXPECT_FALSE(Calls("me: are you there"));
    EXPECT_TRUE(Calls("ぜふさん"));
    settings::Set(*settings, settings::OwnNickKeyword, 1);
    EXPECT_TRUE(Calls("me: are you there"));
}

TEST_F(OwnNickKeyword, TheNickIsTheOneTheServerKnowsNow) {
    JoinTwo();
    Serve({":me!u@h NICK :Zeph\r\n"});
    EXPECT_TRUE(Calls("zeph: hello"));
    EXPECT_FALSE(Calls("me: hello")) << "the old nick no longer calls";
    // A change the server has not confirmed is not the nick yet.
    doc->ExecuteInput("/nick other");
    EXPECT_FALSE(Calls("other: hello"));
    EXPECT_TRUE(Calls("Zeph: hello"));
}

TEST_F(OwnNickKeyword, OurOwnLinesNeverCall) {
    WriteKeywords({"ぜふ"});
    JoinTwo();
    for (const std::string text : {"me again", "ぜふです"}) {
        Forget();
        ASSERT_TRUE(doc->ExecuteInput(text)) << text;
        EXPECT_EQ(display.notices, std::vector<std::string>{}) << text;
        EXPECT_EQ(display.beeps, 0) << text;
    }
    // Nor a line the server relays under our nick (an echo of ours).
    Forget();
    Serve({":me!u@h PRIVMSG #a :me and ぜふ\r\n"});
    EXPECT_EQ(display.notices, std::vector<std::string>{});
    EXPECT_EQ(display.beeps, 0);
}

} // namespace
