// Actions ("/me"): received ones on their conversation's page and in its log, never answered; the
// user's own sent to the current conversation, echoed and logged.
#include "SessionFixture.h"

#include <ostream>

using testsupport::Err;
using testsupport::SessionFixture;
using Calls = std::vector<std::string>;

namespace {

// Extends the session fixture with a setup that joins two channels, plus a mark. The mark lets
// each test compare only the server lines sent after that setup.
class Actions : public SessionFixture {
protected:
    // #a and #b joined, #b current; the display and the lines sent start empty.
    void JoinTwo() {
        Connect();
        // The end-of-MOTD reply is served before joining.
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        Join({"#a", "#b"});
        // This records how many lines the server has received so far. Sent() later returns only
        // what came after, so the JOINs and earlier lines are never compared.
        m_mark = server.Lines().size();
    }

    // What the server received since JoinTwo, as UTF-8; a PING round trip first makes sure
    // everything sent has arrived.
    std::vector<std::string> Sent() {
        // The PING is only served while connected. When disconnected, the server's lines are read
        // as they stand.
        if (doc->Client()->IsConnected())
            Serve({"PING :sync\r\n"});
        return ReceivedSince(m_mark);
    }

    // Index into server.Lines(). It stays 0 when a test never calls JoinTwo.
    std::size_t m_mark = 0;
};

// ---- Received ------------------------------------------------------------------------------

struct ReceivedCase {
    // Used as the gtest case name.
    const char* name;
    // The raw line served to the client, with CTCP marks and CRLF.
    std::string line;
    // Expected display calls, in order. An empty list means nothing is shown.
    Calls calls;
    // The conversation whose log is read.
    std::string logTarget;
    // Expected log text. It is empty where nothing is logged.
    std::string log;
};
// Lets gtest print the case name instead of dumping the struct's bytes.
void PrintTo(const ReceivedCase& c, std::ostream* os) { *os << c.name; }

class ReceivedActions : public Actions, public ::testing::WithParamInterface<ReceivedCase> {};

// Whatever the case, the client must send nothing back.
TEST_P(ReceivedActions, ShowOnTheirPageAndLogAndAreNeverAnswered) {
    const ReceivedCase& c = GetParam();
    JoinTwo();
    Serve({c.line});
    EXPECT_EQ(display.calls, c.calls);
    EXPECT_EQ(LogOf(c.logTarget), c.log);
    EXPECT_EQ(Sent(), std::vector<std::string>{});
}

// The cases cover these points. "#A" is logged under "#a" while the display keeps the name as
// received. An action in a channel that is not current also reaches the console. A lower-case
// keyword with no closing mark is still an action. A private action opens the conversation behind
// the current one. A sender prefix without "!" shows and logs nothing. An unjoined channel reaches
// only the console.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedActions,
    ::testing::Values(ReceivedCase{"InTheCurrentChannel",
                                   ":bob!u@h PRIVMSG #b :\x01"
                                   "ACTION 手を振る\x01\r\n",
                                   {"AddTargetLine(#b|* bob 手を振る\\n|0)"},
                                   "#b",
                                   "12:34 * bob 手を振る\r\n"},
                      ReceivedCase{"InAnotherChannelAlsoInTheConsole",
                                   ":bob!u@h PRIVMSG #A :\x01"
                                   "ACTION waves\x01\r\n",
                                   {"AddConsoleLine(#A:bobさんより >* bob waves\\n|0)",
                                    "AddTargetLine(#A|* bob waves\\n|0)"},
                                   "#a",
                                   "12:34 * bob waves\r\n"},
                      ReceivedCase{"WithoutText",
                                   ":bob!u@h PRIVMSG #b :\x01"
                                   "ACTION\x01\r\n",
                                   {"AddTargetLine(#b|* bob\\n|0)"},
                                   "#b",
                                   "12:34 * bob\r\n"},
                      ReceivedCase{"KeywordInLowerCaseWithoutClosingMark",
                                   ":bob!u@h PRIVMSG #b :\x01"
                                   "action stretches\r\n",
                                   {"AddTargetLine(#b|* bob stretches\\n|0)"},
                                   "#b",
                                   "12:34 * bob stretches\r\n"},
                      ReceivedCase{"PrivateOpensTheConversationBehind",
                                   ":carol!u@h PRIVMSG me :\x01"
                                   "ACTION waves\x01\r\n",
                                   {"OpenTargetViewBehind(carol||1)",
                                    "AddConsoleLine(carolさんより >* carol waves\\n|0)",
                                    "AddTargetLine(carol|* carol waves\\n|0)"},
                                   "carol",
                                   "12:34 * carol waves\r\n"},
                      ReceivedCase{"PrivateWithoutText",
                                   ":carol!u@h PRIVMSG me :\x01"
                                   "ACTION\x01\r\n",
                                   {"OpenTargetViewBehind(carol||1)",
                                    "AddConsoleLine(carolさんより >* carol\\n|0)",
                                    "AddTargetLine(carol|* carol\\n|0)"},
                                   "carol",
                                   "12:34 * carol\r\n"},
                      ReceivedCase{"FromAServerNamesNoConversation",
                                   ":irc.example PRIVMSG me :\x01"
                                   "ACTION waves\x01\r\n",
                                   {},
                                   "irc.example",
                                   ""},
                      ReceivedCase{"ToAChannelNotJoinedReachesOnlyTheConsole",
                                   ":bob!u@h PRIVMSG #c :\x01"
                                   "ACTION waves\x01\r\n",
                                   {"AddConsoleLine(サーバより >#c * bob waves\\n|0)"},
                                   "#c",
                                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// carol's conversation already exists but #b is current. The action goes to both the console and
// carol's page, and it does not change the current conversation.
TEST_F(Actions, APrivateActionToAnOpenConversationElsewhereReachesTheConsoleToo) {
    JoinTwo();
    // The first message opens carol's conversation. #b is then made current again, and the calls
    // are cleared so that only the action's calls are compared.
    Serve({":carol!u@h PRIVMSG me :hi\r\n"});
    doc->SelectConversation("#b");
    display.calls.clear();
    Serve({":carol!u@h PRIVMSG me :\x01"
           "ACTION waves\x01\r\n"});
    EXPECT_EQ(display.calls, (Calls{"AddConsoleLine(carolさんより >* carol waves\\n|0)",
                                    "AddTargetLine(carol|* carol waves\\n|0)"}));
    EXPECT_EQ(CurrentName(), "#b");
}

// Keywords are written before joining. A match sets the emphasis flag, shown as the trailing 1,
// and beeps once.
TEST_F(Actions, AKeywordInAnActionIsEmphasised) {
    WriteKeywords({"ぜふ"});
    JoinTwo();
    Serve({":bob!u@h PRIVMSG #b :\x01"
           "ACTION ぜふを使う\x01\r\n"});
    EXPECT_EQ(display.calls, (Calls{"AddTargetLine(#b|* bob ぜふを使う\\n|1)"}));
    EXPECT_EQ(display.beeps, 1);
}

// ---- Sent with /me -------------------------------------------------------------------------

struct SentCase {
    const char* name;
    // Set to "bob", this opens a private conversation instead of selecting a channel.
    std::string current; // the conversation made current first; none when empty
    std::string typed;
    // What ExecuteInput must return.
    bool result;
    Calls calls;
    // Server lines expected after setup, as UTF-8.
    std::vector<std::string> sent;
    std::string log; // of the current conversation
};
void PrintTo(const SentCase& c, std::ostream* os) { *os << c.name; }

class SentActions : public Actions, public ::testing::WithParamInterface<SentCase> {};

TEST_P(SentActions, GoToTheCurrentConversationAndAreEchoedAndLogged) {
    const SentCase& c = GetParam();
    JoinTwo();
    // Three setups: a private conversation with bob, a joined channel made current, or both
    // channels parted so that no conversation remains.
    if (c.current == "bob") {
        ASSERT_TRUE(doc->OpenPrivateConversation("bob"));
    } else if (!c.current.empty()) {
        doc->SelectConversation(c.current);
    } else {
        Serve({":me!u@h PART #a\r\n", ":me!u@h PART #b\r\n"});
    }
    // The log is captured first so that only the action's own line is compared afterwards.
    const std::string logBefore = c.current.empty() ? "" : LogOf(c.current);
    display.calls.clear();

    EXPECT_EQ(doc->ExecuteInput(std::string(c.typed)), c.result);
    EXPECT_EQ(display.calls, c.calls);
    EXPECT_EQ(Sent(), c.sent);
    if (!c.current.empty()) {
        EXPECT_EQ(LogOf(c.current), logBefore + c.log);
    }
}

// Sent actions go out as lower-case "privmsg" to the current conversation, keeping the typed
// spacing after the keyword. "/ME" in any case counts as the action keyword, while "/meow" goes to
// the server as a raw "meow". With no conversation, the client shows an error, sends nothing and
// still returns true.
INSTANTIATE_TEST_SUITE_P(
    Table, SentActions,
    ::testing::Values(SentCase{"ToAChannel",
                               "#a",
                               "/me 手を振る",
                               true,
                               {"AddTargetLine(#a|* me 手を振る\\n|0)"},
                               {"privmsg #a :\x01"
                                "ACTION 手を振る\x01\r\n"},
                               "12:34 * me 手を振る\r\n"},
                      SentCase{"WordInAnyCaseKeepsTheSpacingTyped",
                               "#b",
                               "/ME  waves  twice",
                               true,
                               {"AddTargetLine(#b|* me  waves  twice\\n|0)"},
                               {"privmsg #b :\x01"
                                "ACTION  waves  twice\x01\r\n"},
                               "12:34 * me  waves  twice\r\n"},
                      SentCase{"WithoutText",
                               "#b",
                               "/me",
                               true,
                               {"AddTargetLine(#b|* me\\n|0)"},
                               {"privmsg #b :\x01"
                                "ACTION\x01\r\n"},
                               "12:34 * me\r\n"},
                      SentCase{"ToAPrivateConversation",
                               "bob",
                               "/me waves",
                               true,
                               {"AddTargetLine(bob|* me waves\\n|0)"},
                               {"privmsg bob :\x01"
                                "ACTION waves\x01\r\n"},
                               "12:34 * me waves\r\n"},
                      SentCase{"WithoutAConversation",
                               "",
                               "/me waves",
                               true,
                               {Err("どこのチャンネルにも入室していません。")},
                               {},
                               ""},
                      // A longer word is another command, sent to the server as it is.
                      SentCase{
                          "LongerWordIsNotAnAction", "#b", "/meow", true, {}, {"meow\r\n"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Actions, MeIsRefusedWhenNotConnected) {
    // Connect is never called here, so the client is disconnected. ExecuteInput returns false with
    // an error, and the server receives nothing.
    display.calls.clear();
    EXPECT_FALSE(doc->ExecuteInput("/me waves"));
    EXPECT_EQ(display.calls, Calls{Err("接続されていません。")});
    EXPECT_TRUE(server.Lines().empty());
}

} // namespace
