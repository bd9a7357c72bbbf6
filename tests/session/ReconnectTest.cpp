// Reconnecting after a connection the user did not end: the growing waits, taken from the
// session's clock and checked by calling what the timer calls; the same server and identity; the
// channels joined again; and everything that calls it off.
#include "session/SessionFixture.h"

#include "settings/SettingsSchema.h"

#include <algorithm>
#include <ctime>
#include <functional>

using Calls = std::vector<std::string>;
using testsupport::Iconv;
using zephtal::Sjis;

namespace {

std::string Console(const std::string& text) { return "AddConsoleLine(" + text + "\\n|0)"; }
std::string Note(const std::string& text) { return Console("Zephtalより >" + text); }

class Reconnecting : public testsupport::SessionFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
        doc->Client()->SetClock([this] { return seconds; });
    }

    // Registers as "me", joins "#a" with the key "k" and "#日本語" as the user asks, is renamed
    // to "neo", and is in a private conversation with bob; the display starts empty.
    void ConnectAndJoin() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        ASSERT_TRUE(doc->ExecuteInput("/join #a k"));
        ASSERT_TRUE(doc->ExecuteInput(Sjis("/join #日本語")));
        Serve({":me!u@h JOIN :#a\r\n", ":me!u@h JOIN :#日本語\r\n", ":me!u@h NICK :neo\r\n",
               ":bob!u@h PRIVMSG neo :やあ\r\n"});
        ASSERT_EQ(doc->ConversationCount(), 3u);
        display.calls.clear();
    }

    void SendRaw(const std::string& utf8Line) {
        server.Send(Iconv("ISO-2022-JP", "UTF-8", utf8Line).value_or("<iconv>"));
    }

    // The clock moves on and the timer's check runs.
    void After(int secondsLater) {
        now = now.addSecs(secondsLater);
        doc->CheckReconnect();
    }

    // The server takes the pending connect and registers the client; the lines it got meanwhile.
    Calls AcceptAndRegister() {
        const std::size_t mark = server.Lines().size();
        EXPECT_TRUE(server.WaitForLines(mark + 2));
        Serve({":irc.example 001 neo :Welcome\r\n", ":irc.example 376 neo :End of MOTD\r\n"});
        return ReceivedSince(mark);
    }

    std::size_t CountOf(const std::string& call) const {
        return std::size_t(std::count(display.calls.begin(), display.calls.end(), call));
    }

    std::time_t seconds = 1000;
};

enum class Loss { Reset, PeerClose, ErrorLine, Silent };

TEST_F(Reconnecting, ALostConnectionWaitsFiveSecondsThenComesBackAndRejoinsItsChannels) {
    struct Case {
        const char* name;
        Loss loss;
        Calls said; // what the console shows of the loss, before the plan
    };
    const Case cases[] = {
        {"reset by the peer",
         Loss::Reset,
         {Note("エラー = 接続がリモート側からリセットされました。")}},
        {"closed by the peer", Loss::PeerClose, {Note("切断しました。")}},
        {"an ERROR line we did not ask for",
         Loss::ErrorLine,
         {Note("エラー発生のため、切断されました。"), Console("サーバより >Closing Link")}},
        {"a server gone silent",
         Loss::Silent,
         {Note("エラー = サーバからの応答がないため、接続を切断しました。")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
        switch (c.loss) {
        case Loss::Reset:
            server.Reset();
            break;
        case Loss::PeerClose:
            server.Close();
            break;
        case Loss::ErrorLine:
            SendRaw("ERROR :Closing Link\r\n");
            break;
        case Loss::Silent:
            seconds += CIrcClient::kQuietSeconds;
            doc->Client()->CheckLiveness();
            seconds += CIrcClient::kPingDeadlineSeconds;
            doc->Client()->CheckLiveness();
            break;
        }
        Calls expected = c.said;
        expected.push_back(Note("5秒後に再接続します。"));
        EXPECT_EQ(display.Only("AddConsoleLine"), expected);
        EXPECT_EQ(doc->ConversationCount(), 0u) << "the pages close as on any loss";
        EXPECT_TRUE(doc->IsReconnectWaiting());

        const int attempts = server.ConnectAttempts();
        After(4);
        EXPECT_EQ(server.ConnectAttempts(), attempts) << "not before the wait is over";
        display.calls.clear();
        After(1);
        EXPECT_EQ(server.ConnectAttempts(), attempts + 1);
        EXPECT_EQ(display.Only("AddConsoleLine"), Calls{Note("再接続しています…")});

        display.calls.clear();
        // The same identity, with the nick last confirmed; the channels again with their keys,
        // and no JOIN for the private conversation.
        EXPECT_EQ(AcceptAndRegister(), (Calls{"nick neo\r\n", "user user * * :user user\r\n",
                                              "join #a k\r\n", "join #日本語\r\n"}));
        EXPECT_EQ(CountOf(Note("再接続しました。チャンネルに入り直します。")), 1u);
        EXPECT_FALSE(doc->IsReconnecting());
        Serve({":neo!u@h JOIN :#a\r\n", ":neo!u@h JOIN :#日本語\r\n"});
        EXPECT_EQ(doc->ConversationCount(), 2u);
        EXPECT_EQ(CurrentName(), "#日本語");

        // The next case starts from a fresh connection.
        doc->DisconnectAll("");
    }
}

// Each failed attempt waits longer, up to every five minutes; a connection that registers starts
// the next run from five seconds again, and the channels of the first loss are kept through the
// failures.
TEST_F(Reconnecting, FailedAttemptsWaitLongerUpToFiveMinutesAndSuccessStartsOver) {
    enum class Failure { AtOnce, Refused, ResetBeforeWelcome, NoFirstLine };
    struct Step {
        Failure failure; // how the attempt after this wait fails
        int wait;
        const char* said;
    };
    const Step steps[] = {
        {Failure::AtOnce, 5, "5秒後に再接続します。"},
        {Failure::Refused, 15, "15秒後に再接続します。"},
        {Failure::ResetBeforeWelcome, 60, "1分後に再接続します。"},
        {Failure::NoFirstLine, 300, "5分後に再接続します。"},
        {Failure::Refused, 300, "5分後に再接続します。"},
    };
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    server.Reset();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.said);
        ASSERT_FALSE(display.Only("AddConsoleLine").empty());
        EXPECT_EQ(display.Only("AddConsoleLine").back(), Note(step.said));
        display.calls.clear();
        const int attempts = server.ConnectAttempts();
        After(step.wait - 1);
        EXPECT_EQ(server.ConnectAttempts(), attempts) << "too early after " << step.wait - 1;
        if (step.failure == Failure::AtOnce)
            server.FailNextConnect(10061);
        After(1);
        EXPECT_EQ(server.ConnectAttempts(), attempts + 1);
        switch (step.failure) {
        case Failure::AtOnce:
            break;
        case Failure::Refused:
            ASSERT_TRUE(server.Refuse(10061));
            break;
        case Failure::ResetBeforeWelcome:
            ASSERT_TRUE(server.WaitForLines(server.Lines().size() + 1));
            server.Reset();
            break;
        case Failure::NoFirstLine:
            seconds += CIrcClient::kFirstLineSeconds;
            doc->Client()->CheckLiveness();
            break;
        }
        EXPECT_TRUE(doc->IsReconnectWaiting());
    }
    server.FailNextConnect(0);
    After(300);
    EXPECT_EQ(AcceptAndRegister(), (Calls{"nick neo\r\n", "user user * * :user user\r\n",
                                          "join #a k\r\n", "join #日本語\r\n"}));
    Serve({":neo!u@h JOIN :#a\r\n"});
    display.calls.clear();
    server.Reset();
    EXPECT_EQ(display.Only("AddConsoleLine").back(), Note("5秒後に再接続します。"));
    After(5);
    EXPECT_EQ(AcceptAndRegister(),
              (Calls{"nick neo\r\n", "user user * * :user user\r\n", "join #a k\r\n"}))
        << "only the channel open at the second loss";
}

// The user's disconnect, their own connect, closing the program, or the switch turned off: no
// attempt follows, however long the clock runs on.
TEST_F(Reconnecting, TheUserOrTheSwitchCallsItOff) {
    enum class When { Waiting, Connecting };
    struct Case {
        const char* name;
        When when;
        std::function<void()> act;
        int ownAttempts; // connects the action itself makes
        Calls said;
    };
    const Case cases[] = {
        {"typed disconnect while waiting",
         When::Waiting,
         [this] { EXPECT_TRUE(doc->ExecuteInput("/disconnect")); },
         0,
         {Note("自動再接続を取りやめました。")}},
        {"menu disconnect while waiting",
         When::Waiting,
         [this] {
             EXPECT_TRUE(doc->IsCommandEnabled(command::Disconnect));
             doc->ExecuteCommand(command::Disconnect);
         },
         0,
         {Note("自動再接続を取りやめました。")}},
        {"typed disconnect while the attempt connects",
         When::Connecting,
         [this] { EXPECT_TRUE(doc->ExecuteInput("/disconnect")); },
         0,
         {Note("自動再接続を取りやめました。"), Note("切断中・・・・・"), Note("切断しました。")}},
        {"the user's own connect",
         When::Waiting,
         [this] {
             display.connectAnswer = ConnectValues{"127.0.0.1", 6667, "u2", "other"};
             EXPECT_TRUE(doc->ExecuteInput("/connect"));
         },
         1,
         {Note("自動再接続を取りやめました。"), Note("接続中・・・・・")}},
        {"closing the program", When::Waiting, [this] { doc->OnCloseDocument(); }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!doc->Client()) {
            ASSERT_TRUE(doc->OnNewDocument());
        }
        doc->Client()->SetClock([this] { return seconds; });
        doc->Client()->SetRegistrationPause(0);
        ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
        server.Reset();
        if (c.when == When::Connecting) {
            After(5);
            ASSERT_TRUE(doc->Client()->IsConnecting());
        }
        const int attempts = server.ConnectAttempts();
        display.calls.clear();
        c.act();
        EXPECT_EQ(display.Only("AddConsoleLine"), c.said);
        EXPECT_FALSE(doc->IsReconnecting());
        if (server.IsConnectPending())
            server.Refuse(10061); // the user's own connect failing plans nothing either
        After(3600);
        EXPECT_EQ(server.ConnectAttempts(), attempts + c.ownAttempts);
        EXPECT_FALSE(doc->IsReconnecting());
    }
}

TEST_F(Reconnecting, NothingFollowsWhatTheUserEndedOrTheSwitchTurnedOff) {
    struct Case {
        const char* name;
        bool switchOn;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"switch off, reset", false, [this] { server.Reset(); }},
        {"switch off, silent server", false,
         [this] {
             seconds += CIrcClient::kQuietSeconds;
             doc->Client()->CheckLiveness();
             seconds += CIrcClient::kPingDeadlineSeconds;
             doc->Client()->CheckLiveness();
         }},
        {"the ERROR that answers a typed QUIT", true,
         [this] {
             EXPECT_TRUE(doc->ExecuteInput("/quit bye"));
             SendRaw("ERROR :Closing Link (Quit: bye)\r\n");
         }},
        {"a close that follows a typed QUIT", true,
         [this] {
             EXPECT_TRUE(doc->ExecuteInput("/QUIT"));
             server.Close();
         }},
        {"the user's disconnect", true, [this] { doc->DisconnectAll("bye"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings::Set(*settings, settings::AutoReconnect, c.switchOn ? 1 : 0);
        ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
        c.end();
        EXPECT_EQ(doc->Client()->GetState(), ClientState::Idle);
        for (const std::string& line : display.Only("AddConsoleLine"))
            EXPECT_EQ(line.find("再接続"), std::string::npos) << line;
        EXPECT_FALSE(doc->IsReconnecting());
        const int attempts = server.ConnectAttempts();
        After(3600);
        EXPECT_EQ(server.ConnectAttempts(), attempts);
    }
}

} // namespace

// The lost connection often still holds our nick when the attempt registers: with nobody there to
// answer a prompt, a few names with "_" added are tried before the user is asked.
TEST_F(Reconnecting, ANickStillInUseIsFollowedByAnotherBeforeTheUserIsAsked) {
    struct Case {
        int refusals;
        Calls nicksSent; // after the first NICK of the attempt
        bool prompted;
    };
    const Case cases[] = {
        {1, {"nick neo_\r\n"}, false},
        {3, {"nick neo_\r\n", "nick neo__\r\n", "nick neo___\r\n"}, false},
        {4, {"nick neo_\r\n", "nick neo__\r\n", "nick neo___\r\n"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusals);
        ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
        server.Reset();
        After(5);
        const std::size_t mark = server.Lines().size();
        ASSERT_TRUE(server.WaitForLines(mark + 2)); // NICK and USER of the attempt
        std::string nick = "neo";
        for (int i = 0; i < c.refusals; ++i) {
            Serve({":irc.example 433 * " + nick + " :Nickname is already in use\r\n"});
            nick += "_";
        }
        Calls nicks;
        for (const std::string& line : ReceivedSince(mark + 2))
            if (line.rfind("nick ", 0) == 0)
                nicks.push_back(line);
        EXPECT_EQ(nicks, c.nicksSent);
        EXPECT_EQ(doc->GetPromptMode() == PromptMode::NewNick, c.prompted);
        if (!c.prompted) {
            EXPECT_EQ(CountOf(Note(nick + "で接続し直します。")), 1u);
            Serve({":irc.example 001 " + nick + " :Welcome\r\n",
                   ":irc.example 376 " + nick + " :End of MOTD\r\n"});
            EXPECT_EQ(doc->Client()->GetNick(), nick);
            EXPECT_FALSE(doc->IsReconnecting());
        }
        doc->SetPromptMode(PromptMode::None);
        doc->DisconnectAll("");
        display.calls.clear();
    }
}
