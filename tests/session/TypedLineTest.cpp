// Where the user's typed line goes, and what of it is shown: a server cannot redirect it (a
// stranger's private message, a 433 we never asked for), and only what went out is echoed and
// logged (a paste of several lines goes line by line; a line that cannot be sent is refused
// aloud).
#include "SessionFixture.h"

#include <ostream>

using testsupport::SessionFixture;
using Lines = std::vector<std::string>;

namespace {

class TypedLine : public SessionFixture {
protected:
    // Connected and registered, in #a, which is current; the lines sent and shown start empty.
    void InChannel() {
        Connect();
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        Join({"#a"});
        m_mark = server.Lines().size();
    }

    // What the server received since InChannel, as UTF-8; a PING round trip first makes sure
    // everything sent has arrived.
    Lines Sent() {
        Serve({"PING :sync\r\n"});
        return ReceivedSince(m_mark);
    }

    std::size_t m_mark = 0;
};

// ---- What a server sends cannot choose where the next line goes --------------------------------

struct HostileCase {
    const char* name;
    std::vector<std::string> lines; // what the server sends before the user types
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class ServerCannotRedirect : public TypedLine, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(ServerCannotRedirect, TheTypedLineGoesToTheConversationOnScreen) {
    InChannel();
    Serve(GetParam().lines);
    EXPECT_EQ(CurrentName(), "#a");
    EXPECT_EQ(display.Only("ShowTargetView"), Lines{});
    EXPECT_EQ(doc->GetPromptMode(), PromptMode::None);
    ASSERT_TRUE(doc->ExecuteInput(std::string("こんにちは")));
    EXPECT_EQ(Sent(), Lines{"privmsg #a :こんにちは\r\n"});
    EXPECT_EQ(doc->Client()->GetNick(), "me");
}

std::vector<std::string> PrivateFlood(int senders) {
    std::vector<std::string> lines;
    for (int i = 0; i < senders; ++i)
        lines.push_back(":stranger" + std::to_string(i) + "!u@h PRIVMSG me :hi\r\n");
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerCannotRedirect,
    ::testing::Values(HostileCase{"OnePrivateMessage", {":bob!u@h PRIVMSG me :こっちで話そう\r\n"}},
                      HostileCase{"PrivateAction",
                                  {":bob!u@h PRIVMSG me :\x01"
                                   "ACTION waves\x01\r\n"}},
                      HostileCase{"ThreeHundredPrivateMessages", PrivateFlood(300)},
                      HostileCase{"UnsolicitedNickInUse",
                                  {":irc.example 433 me me :Nickname is already in use\r\n"}},
                      HostileCase{"NickInUseTwiceAfterTheWelcome",
                                  {":irc.example 433 * me :Nickname is already in use\r\n",
                                   ":irc.example 433 me other :Nickname is already in use\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each stranger's page and channel-box entry are there to go to, and the console says who wrote.
TEST_F(TypedLine, AStrangersConversationOpensBehindAndTheConsoleNamesThem) {
    InChannel();
    Serve(PrivateFlood(3));
    EXPECT_EQ(display.Only("OpenTargetViewBehind"),
              (Lines{"OpenTargetViewBehind(stranger0||1)", "OpenTargetViewBehind(stranger1||1)",
                     "OpenTargetViewBehind(stranger2||1)"}));
    EXPECT_EQ(display.Only("AddConsoleLine"),
              (Lines{"AddConsoleLine(stranger0さんより >hi\\n|0)",
                     "AddConsoleLine(stranger1さんより >hi\\n|0)",
                     "AddConsoleLine(stranger2さんより >hi\\n|0)"}));
    EXPECT_EQ(doc->ConversationCount(), 4u);
    EXPECT_NE(LogOf("stranger1").find("stranger1 >hi"), std::string::npos);

    // Going there is the user's choice; then the line goes to them.
    doc->SelectConversation("stranger1");
    ASSERT_TRUE(doc->ExecuteInput("hello"));
    EXPECT_EQ(Sent(), Lines{"privmsg stranger1 :hello\r\n"});
}

// ---- Only what went out is shown and logged ------------------------------------------------

// A literal's bytes, NUL included.
template <std::size_t N> std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

struct PasteCase {
    const char* name;
    std::string typed; // UTF-8
    Lines sent;        // what reaches the server, UTF-8
    Lines shown;       // what the page shows, in order
    bool refused;      // the user is told a line was not sent
};
void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class Pasted : public TypedLine, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(Pasted, LinesGoOutOneByOneAndOnlyTheSentAreShownAndLogged) {
    const PasteCase& c = GetParam();
    InChannel();
    const std::string before = LogOf("#a");
    ASSERT_TRUE(doc->ExecuteInput(std::string(c.typed)));
    EXPECT_EQ(Sent(), c.sent);
    Lines shown, log;
    for (const std::string& line : c.shown) {
        shown.push_back("AddTargetLine(#a|me >" + line + "\\n|0)");
        log.push_back(now.toString("hh:mm").toStdString() + " me >" + line + "\r\n");
    }
    EXPECT_EQ(display.Only("AddTargetLine"), shown);
    std::string logged = before;
    for (const std::string& line : log)
        logged += line;
    EXPECT_EQ(LogOf("#a"), logged);
    const Lines errors = display.Only("AddConsoleLine");
    EXPECT_EQ(errors.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_NE(errors[0].find("送信されませんでした"), std::string::npos) << errors[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pasted,
    ::testing::Values(
        PasteCase{"TwoLinesWithLf",
                  "one\ntwo",
                  {"privmsg #a :one\r\n", "privmsg #a :two\r\n"},
                  {"one", "two"},
                  false},
        PasteCase{"CrLfAndEmptyLinesSkipped",
                  "\r\n一行目\r\n\r\n二行目\r\n",
                  {"privmsg #a :一行目\r\n", "privmsg #a :二行目\r\n"},
                  {"一行目", "二行目"},
                  false},
        PasteCase{"LoneCr", "a\rb", {"privmsg #a :a\r\n", "privmsg #a :b\r\n"}, {"a", "b"}, false},
        // A pasted line that looks like a command is still text: a paste must not quit or join.
        PasteCase{"CommandsInAPasteAreText",
                  "/quit\n/join #b",
                  {"privmsg #a :/quit\r\n", "privmsg #a :/join #b\r\n"},
                  {"/quit", "/join #b"},
                  false},
        PasteCase{"NulIsRefusedNotEchoed", Bytes("a\0b"), {}, {}, true},
        PasteCase{"NulInOneOfSeveralLines",
                  Bytes("ok\nbad\0line\nalso ok"),
                  {"privmsg #a :ok\r\n", "privmsg #a :also ok\r\n"},
                  {"ok", "also ok"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
