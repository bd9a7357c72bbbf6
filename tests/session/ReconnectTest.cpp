// Reconnecting after a connection the user did not end: the growing waits, taken from the
// session's clock and checked by calling what the timer calls; the same server and identity; the
// channels joined again in batches with their keys; when a run ends; the pages kept meanwhile;
// and everything that calls it off.
#include "session/SessionFixture.h"

#include "settings/SettingsSchema.h"

#include <algorithm>
#include <ctime>
#include <functional>

using Calls = std::vector<std::string>;
using testsupport::Iconv;

namespace {

std::string Console(const std::string& text) { return "AddConsoleLine(" + text + "\\n|0)"; }
std::string Note(const std::string& text) { return Console("Zephtalより >" + text); }
std::string Page(const std::string& target, const std::string& text) {
    return "AddTargetLine(" + target + "|" + text + "\\n|0)";
}
const std::string kLost = "サーバとの接続が切れました。再接続を待っています。";
const std::string kRejoined = "チャンネルに入り直しました。";
const std::string kBack = "再接続しました。";
const Calls kRejoin = {"CAP LS 302\r\n", "nick neo\r\n", "user user * * :user user\r\n",
                       "join #a,#日本語 k\r\n"};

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
        ASSERT_TRUE(doc->ExecuteInput(std::string("/join #日本語")));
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
    Calls AcceptAndRegister(const std::string& nick = "neo") {
        const std::size_t mark = server.Lines().size();
        EXPECT_TRUE(server.WaitForLines(mark + 3));
        Serve({":irc.example 001 " + nick + " :Welcome\r\n",
               ":irc.example 376 " + nick + " :End of MOTD\r\n"});
        return ReceivedSince(mark);
    }

    // Loses the link, waits out the first wait and registers again: the channels' JOIN is out.
    void LoseAndComeBack() {
        server.Reset();
        After(5);
        EXPECT_EQ(AcceptAndRegister(), kRejoin);
    }

    std::vector<std::string> Sent(std::size_t mark) const { return ReceivedSince(mark); }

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
        EXPECT_EQ(display.Only("AddTargetLine"),
                  (Calls{Page("#a", kLost), Page("#日本語", kLost), Page("bob", kLost)}))
            << "every page stays, told of the loss";
        EXPECT_EQ(doc->ConversationCount(), 3u);
        EXPECT_TRUE(doc->IsReconnectWaiting());

        const int attempts = server.ConnectAttempts();
        After(4);
        EXPECT_EQ(server.ConnectAttempts(), attempts) << "not before the wait is over";
        display.calls.clear();
        After(1);
        EXPECT_EQ(server.ConnectAttempts(), attempts + 1);
        EXPECT_EQ(display.Only("AddConsoleLine"), Calls{Note("再接続しています…")});

        display.calls.clear();
        // The same identity, with the nick the user chose; the channels again in one line with
        // their keys, and no JOIN for the private conversation, whose page works again.
        EXPECT_EQ(AcceptAndRegister(), kRejoin);
        EXPECT_EQ(CountOf(Note("再接続しました。チャンネルに入り直します。")), 1u);
        EXPECT_EQ(display.Only("AddTargetLine"), Calls{Page("bob", kBack)});
        display.calls.clear();
        Serve({":neo!u@h JOIN :#a\r\n", ":neo!u@h JOIN :#日本語\r\n"});
        EXPECT_EQ(display.Only("AddTargetLine"),
                  (Calls{Page("#a", kRejoined), Page("#日本語", kRejoined)}));
        EXPECT_EQ(doc->ConversationCount(), 3u);
        EXPECT_EQ(CurrentName(), "#日本語") << "the page the user was on";
        EXPECT_TRUE(doc->IsReconnecting()) << "until the link has stayed up a minute";
        After(60);
        EXPECT_FALSE(doc->IsReconnecting());

        // The next case starts from a fresh connection.
        doc->DisconnectAll("");
    }
}

// Each failed attempt waits longer, up to every five minutes, and the channels of the first loss
// are kept through the failures. Registering again does not start the waits over.
TEST_F(Reconnecting, FailedAttemptsWaitLongerUpToFiveMinutes) {
    enum class Failure { AtOnce, Refused, ResetBeforeWelcome, NoFirstLine, NeverWelcomed };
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
        {Failure::NeverWelcomed, 300, "5分後に再接続します。"},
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
        case Failure::NeverWelcomed:
            // Talks, but never ends registration: given up on as a loss.
            ASSERT_TRUE(server.WaitForLines(server.Lines().size() + 1));
            Serve({":irc.example NOTICE * :*** Checking ident\r\n"});
            seconds += CIrcClient::kRegistrationSeconds;
            doc->Client()->CheckLiveness();
            break;
        }
        EXPECT_TRUE(doc->IsReconnectWaiting());
    }
    server.FailNextConnect(0);
    After(300);
    EXPECT_EQ(AcceptAndRegister(), kRejoin);
    EXPECT_EQ(doc->ConversationCount(), 3u) << "the pages waited through every failure";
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
        EXPECT_EQ(doc->ConversationCount(), 0u) << "the kept pages close with the run";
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

// The lost connection often still holds our nick when the attempt registers (433; 437 on servers
// that hold a nick for a while after a loss): with nobody there to answer a prompt, a few names
// with "_" added are tried before the user is asked.
TEST_F(Reconnecting, ANickStillInUseIsFollowedByAnotherBeforeTheUserIsAsked) {
    struct Case {
        int refusals;
        Calls nicksSent; // after the first NICK of the attempt
        bool prompted;
        const char* refusal;
    };
    const char* const inUse = " 433 * %s :Nickname is already in use\r\n";
    const Case cases[] = {
        {1, {"nick neo_\r\n"}, false, inUse},
        {3, {"nick neo_\r\n", "nick neo__\r\n", "nick neo___\r\n"}, false, inUse},
        {4, {"nick neo_\r\n", "nick neo__\r\n", "nick neo___\r\n"}, true, inUse},
        {2,
         {"nick neo_\r\n", "nick neo__\r\n"},
         false,
         " 437 * %s :Nick/channel is temporarily unavailable\r\n"},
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
            std::string line = c.refusal;
            line.replace(line.find("%s"), 2, nick);
            Serve({":irc.example" + line});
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
        }
        doc->SetPromptMode(PromptMode::None);
        doc->DisconnectAll("");
        display.calls.clear();
    }
}

namespace {

// A run ends only once every rejoin is answered (our JOIN echo or a refusal) and the link has
// stayed up a minute; a loss before that goes on with the same run: the waits keep growing and
// every channel not back is joined again.
TEST_F(Reconnecting, ARunEndsOnlyWhenEveryRejoinIsAnsweredAndTheLinkStayedUp) {
    struct Case {
        const char* name;
        Calls answers;    // what the server says after the rejoin
        int upSeconds;    // how long the link then stays up
        bool lostAfter;   // and whether it is lost after that
        bool stillOn;     // the run at the end
        const char* said; // the wait planned by the loss after, if any
    };
    const Case cases[] = {
        {"both echoed, a minute up",
         {":neo!u@h JOIN :#a\r\n", ":neo!u@h JOIN :#日本語\r\n"},
         60,
         false,
         false,
         nullptr},
        {"both echoed, not yet a minute",
         {":neo!u@h JOIN :#a\r\n", ":neo!u@h JOIN :#日本語\r\n"},
         59,
         false,
         true,
         nullptr},
        {"one refused, one echoed",
         {":irc.example 474 neo #a :Cannot join channel (+b)\r\n", ":neo!u@h JOIN :#日本語\r\n"},
         60,
         false,
         false,
         nullptr},
        {"a refusal of a bad key",
         {":irc.example 475 neo #a :Cannot join channel (+k)\r\n", ":neo!u@h JOIN :#日本語\r\n"},
         60,
         false,
         false,
         nullptr},
        {"one never answered", {":neo!u@h JOIN :#a\r\n"}, 3600, false, true, nullptr},
        {"lost again within the minute",
         {":neo!u@h JOIN :#a\r\n", ":neo!u@h JOIN :#日本語\r\n"},
         30,
         true,
         true,
         "15秒後に再接続します。"},
        {"lost again before a rejoin was answered",
         {":neo!u@h JOIN :#a\r\n"},
         3600,
         true,
         true,
         "15秒後に再接続します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
        LoseAndComeBack();
        Serve(c.answers);
        After(c.upSeconds);
        if (c.lostAfter) {
            display.calls.clear();
            server.Reset();
            EXPECT_EQ(display.Only("AddConsoleLine").back(), Note(c.said));
            // Every channel again, whether it was back or not, and the backoff keeps growing.
            After(15);
            EXPECT_EQ(AcceptAndRegister(), kRejoin);
        }
        EXPECT_EQ(doc->IsReconnecting(), c.stillOn);
        doc->DisconnectAll("");
        display.calls.clear();
    }
}

// The rejoin lines: as few as fit 510 bytes, keyed channels first in each so the keys line up,
// every channel once, names a server could not take in a list left out.
TEST_F(Reconnecting, RejoinsGoOutInBatchesWithTheirKeysFirst) {
    using CK = CConnectionKeeper::ChannelKey;
    struct Case {
        const char* name;
        std::vector<CK> channels;
        Calls lines;
    };
    std::vector<CK> many;
    for (int i = 0; i < 60; ++i)
        many.push_back({"#channel-number-" + std::to_string(100 + i), i % 7 == 3 ? "key" : ""});
    const Case cases[] = {
        {"none", {}, {}},
        {"keyed after unkeyed",
         {{"#a", ""}, {"#b", "k2"}, {"#c", ""}, {"#d", "k4"}},
         {"join #b,#d,#a,#c k2,k4\r\n"}},
        {"unusable names",
         {{"#a b", ""}, {"#a,b", ""}, {"", ""}, {"#ok", "bad key"}},
         {"join #ok\r\n"}},
        {"an unusable key keeps the others in line",
         {{"#ok", "bad key"}, {"#b", "k2"}},
         {"join #b,#ok k2\r\n"}},
        {"many", many, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Calls lines = CConnectionKeeper::JoinLines(c.channels);
        if (!c.lines.empty() || c.channels.empty()) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        // Taken apart again: each line within the limit, keys paired with the channels in front.
        ASSERT_GT(lines.size(), 1u);
        std::map<std::string, std::string> joined;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), CConnectionKeeper::kMaxLineBytes + 2) << line;
            ASSERT_EQ(line.rfind("join ", 0), 0u);
            const std::string body = line.substr(5, line.size() - 7);
            const std::size_t space = body.find(' ');
            std::vector<std::string> names, keys;
            for (std::string list = body.substr(0, space) + ","; !list.empty();) {
                names.push_back(list.substr(0, list.find(',')));
                list.erase(0, list.find(',') + 1);
            }
            if (space != std::string::npos)
                for (std::string list = body.substr(space + 1) + ","; !list.empty();) {
                    keys.push_back(list.substr(0, list.find(',')));
                    list.erase(0, list.find(',') + 1);
                }
            for (std::size_t i = 0; i < names.size(); ++i)
                EXPECT_TRUE(joined.emplace(names[i], i < keys.size() ? keys[i] : "").second)
                    << names[i] << " twice";
        }
        ASSERT_EQ(joined.size(), c.channels.size());
        for (const CK& ck : c.channels)
            EXPECT_EQ(joined[ck.channel], ck.key) << ck.channel;
    }
}

// One key per channel: "/join #a,#b k1,k2" keeps k1 for #a and k2 for #b, and a MODE +k or -k on
// a channel we are in changes what the rejoin uses.
TEST_F(Reconnecting, EachChannelKeepsItsOwnKeyAndFollowsModeK) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    std::size_t mark = server.Lines().size();
    ASSERT_TRUE(doc->ExecuteInput("/join #a,#b,c k1,k2"));
    ASSERT_TRUE(doc->ExecuteInput("/join #d,#e ,k5"));
    EXPECT_EQ(Sent(mark), (Calls{"join #a,#b,#c k1,k2\r\n", "join #e,#d k5\r\n"}));
    Serve({":me!u@h JOIN :#a\r\n", ":me!u@h JOIN :#b\r\n", ":me!u@h JOIN :#c\r\n",
           ":me!u@h JOIN :#d\r\n", ":me!u@h JOIN :#e\r\n",
           ":irc.example 353 me = #b :@me bob\r\n"});
    struct Step {
        const char* line;
        const char* channel;
        const char* key; // kept for it afterwards
    };
    const Step steps[] = {
        {nullptr, "#a", "k1"},
        {nullptr, "#b", "k2"},
        {nullptr, "#c", ""},
        {":op!u@h MODE #a +k fresh\r\n", "#a", "fresh"},
        {":op!u@h MODE #b -k k2\r\n", "#b", ""},
        {":op!u@h MODE #c +ok bob sekrit\r\n", "#c", "sekrit"},
        {":op!u@h MODE #d +lk 10 limit\r\n", "#d", "limit"},
        {":op!u@h MODE #e +b-k *!*@spam *\r\n", "#e", ""},
        {":op!u@h MODE #b +t\r\n", "#b", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line ? step.line : step.channel);
        if (step.line)
            Serve({step.line});
        EXPECT_EQ(doc->JoinKeyOf(step.channel), step.key);
    }
    mark = server.Lines().size();
    server.Reset();
    After(5);
    EXPECT_EQ(AcceptAndRegister("me"),
              (Calls{"CAP LS 302\r\n", "nick me\r\n", "user user * * :user user\r\n",
                     "join #a,#c,#d,#b,#e fresh,sekrit,limit\r\n"}));
}

// Every attempt starts from the user's nickname, whatever stood in for it in the last one.
TEST_F(Reconnecting, EveryAttemptTriesTheUsersNickFirst) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        server.Reset();
        const int waits[] = {5, 15, 60};
        After(waits[attempt]);
        const std::size_t mark = server.Lines().size();
        ASSERT_TRUE(server.WaitForLines(mark + 3));
        EXPECT_EQ(Sent(mark)[1], "nick neo\r\n");
        Serve({":irc.example 433 * neo :Nickname is already in use\r\n"});
        EXPECT_EQ(Sent(mark).back(), "nick neo_\r\n");
        Serve({":irc.example 001 neo_ :Welcome\r\n", ":irc.example 376 neo_ :End of MOTD\r\n"});
        EXPECT_EQ(doc->Client()->GetNick(), "neo_");
    }
    // A change of the user's own is the nickname from then on.
    Serve({":neo_!u@h NICK :trinity\r\n"});
    server.Reset();
    After(300);
    const std::size_t mark = server.Lines().size();
    ASSERT_TRUE(server.WaitForLines(mark + 3));
    EXPECT_EQ(Sent(mark)[1], "nick trinity\r\n");
}

// While the link is down the pages refuse what is typed, saying why, and send nothing; a channel
// page takes lines again once it is rejoined, a private page once we are registered. Member
// lists empty at the loss and refill from the names list.
TEST_F(Reconnecting, KeptPagesRefuseTypingUntilTheyAreBack) {
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    server.Reset();
    EXPECT_NE(std::find(display.calls.begin(), display.calls.end(), "RemoveMemberItem(|)"),
              display.calls.end())
        << "the member list on screen empties";
    const std::size_t mark = server.Lines().size();
    struct Typed {
        const char* page;
        const char* text;
        bool sent;
        const char* said; // the refusal, if any
    };
    const auto type = [&](const Typed& t) {
        SCOPED_TRACE(std::string(t.page) + " " + t.text);
        doc->SelectConversation(std::string(t.page));
        display.calls.clear();
        const std::size_t before = server.Lines().size();
        EXPECT_EQ(doc->ExecuteInput(std::string(t.text)), t.sent);
        EXPECT_EQ(server.Lines().size() > before, t.sent);
        if (t.said) {
            EXPECT_EQ(display.Only("AddConsoleLine"),
                      Calls{Note(std::string("エラー = ") + t.said)});
        }
    };
    type({"#a", "hello", false,
          "サーバとの接続が切れているため、送信できませんでした。再接続を待っています。"});
    type({"bob", "hi", false,
          "サーバとの接続が切れているため、送信できませんでした。再接続を待っています。"});
    type({"#a", "/me waves", false,
          "サーバとの接続が切れているため、送信できませんでした。再接続を待っています。"});
    After(5);
    EXPECT_EQ(AcceptAndRegister(), kRejoin);
    type({"#a", "hello", false, "#aにはまだ入り直していないため、送信できませんでした。"});
    type({"bob", "hi again", true, nullptr});
    Serve({":neo!u@h JOIN :#a\r\n", ":irc.example 353 neo = #a :@neo carol\r\n",
           ":irc.example 366 neo #a :End of NAMES\r\n"});
    doc->SelectConversation("#a");
    display.calls.clear();
    doc->RefreshUserList();
    EXPECT_EQ(display.Only("AddMemberItem"),
              (Calls{"AddMemberItem(neo|1)", "AddMemberItem(carol|0)"}));
    type({"#a", "back", true, nullptr});
    EXPECT_EQ(Sent(mark), (Calls{"CAP LS 302\r\n", "nick neo\r\n", "user user * * :user user\r\n",
                                 "join #a,#日本語 k\r\n", "privmsg bob :hi again\r\n",
                                 "privmsg #a :back\r\n"}));
}

// A refusal no retry can mend ends the run with what to change, and the pages close; no wait
// follows, however long the clock runs. A wrong password answering an OPER is no such thing.
TEST_F(Reconnecting, ARefusalNoRetryMendsEndsTheRun) {
    const std::string password =
        "エラー = サーバにパスワードを拒否されました。サーバの設定でパスワードを確かめてから、"
        "接続し直してください。";
    const std::string banned =
        "エラー = このサーバへの接続を禁止されています(BAN)。別のサーバを選ぶか、サーバの管理者に"
        "問い合わせてください。";
    struct Case {
        const char* name;
        Calls lines; // the server's, while the attempt registers
        bool close;  // the server then closes without an ERROR
        const char* said;
    };
    const Case cases[] = {
        {"password, then ERROR",
         {":irc.example 464 neo :Password incorrect\r\n",
          "ERROR :Closing Link: neo (Bad Password)\r\n"},
         false,
         password.c_str()},
        {"password, then a close",
         {":irc.example 464 * :Password incorrect\r\n"},
         true,
         password.c_str()},
        {"banned, then ERROR",
         {":irc.example 465 neo :You are banned from this server- K-lined\r\n",
          "ERROR :Closing Link: neo (K-lined)\r\n"},
         false,
         banned.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
        server.Reset();
        After(5);
        const std::size_t mark = server.Lines().size();
        ASSERT_TRUE(server.WaitForLines(mark + 2));
        display.calls.clear();
        Serve(c.lines);
        if (c.close)
            server.Close();
        const Calls said = display.Only("AddConsoleLine");
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), Note(c.said));
        EXPECT_EQ(CountOf(Note("5秒後に再接続します。")) + CountOf(Note("15秒後に再接続します。")),
                  0u);
        EXPECT_FALSE(doc->IsReconnecting());
        EXPECT_EQ(doc->ConversationCount(), 0u);
        const int attempts = server.ConnectAttempts();
        After(3600);
        EXPECT_EQ(server.ConnectAttempts(), attempts);
    }

    // The user's own connect refused the same way starts no run either.
    display.calls.clear();
    display.connectAnswer = ConnectValues{"127.0.0.1", 6667, "user", "me"};
    ASSERT_TRUE(doc->ExecuteInput("/connect"));
    ASSERT_TRUE(server.WaitForLines(server.Lines().size() + 2));
    Serve({":irc.example 464 me :Password incorrect\r\n", "ERROR :Closing Link: me\r\n"});
    EXPECT_EQ(display.Only("AddConsoleLine").back(), Note(password));
    EXPECT_FALSE(doc->IsReconnecting());

    // Connected, a 464 answers an OPER: the next loss still reconnects.
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    Serve({":irc.example 464 neo :Password incorrect\r\n"});
    server.Reset();
    EXPECT_TRUE(doc->IsReconnectWaiting());
    doc->DisconnectAll("");
}

} // namespace

namespace {

// A profile's channels go out once its connect is registered; a reconnect joins again only what
// was held, not the profile's list.
TEST_F(Reconnecting, AProfilesChannelsAreJoinedAfterItsConnectAndNotAgainByARun) {
    settings::ServerProfile profile;
    profile.setName = "ぜふ";
    profile.host = "127.0.0.1";
    profile.port = server.Port();
    profile.userName = "user";
    profile.nickName = "neo";
    profile.channels = {"#a", "#日本語", "#b"};
    settings::WriteServerProfiles(*settings, {profile});
    doc->ExecuteCommand(command::ServerProfileBase + 1);
    const Calls registered = AcceptAndRegister();
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(registered.back(), "join #a,#日本語,#b\r\n");

    // Only #a and #日本語 were taken; #b was refused.
    Serve({":neo!u@h JOIN :#a\r\n", ":neo!u@h JOIN :#日本語\r\n",
           ":irc.example 474 neo #b :Cannot join channel (+b)\r\n"});
    ASSERT_EQ(doc->ConversationCount(), 2u);
    server.Reset();
    After(5);
    EXPECT_EQ(AcceptAndRegister().back(), "join #a,#日本語\r\n");
}

} // namespace

// Which folder a connection's logs go in: the first network connected to keeps the log folder,
// every other gets "@" and its profile's name (or host and port) there.
TEST(LogNetworkFolder, TheFirstNetworkOwnsTheLogFolderAndEveryOtherHasItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CSettingsStore store(dir.filePath("Chat.conf"));
    using Target = CConnectionKeeper::Target;
    Target first;
    first.host = "irc.example.jp";
    first.port = 6667;
    first.profileId = "a1";
    first.setName = "ぜふ";
    Target second = first;
    second.profileId = "b2";
    second.setName = "Second";
    Target dialog;
    dialog.host = "irc.other.net";
    dialog.port = 6697;
    const struct {
        const char* name;
        const Target& target;
        const char* folder;
    } steps[] = {
        {"the first connect claims the log folder", first, ""},
        {"another profile", second, "@Second"},
        {"the first again", first, ""},
        {"the connect dialog", dialog, "@irc.other.net_6697"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(CConnectionKeeper::LogNetworkFolder(store, step.target), step.folder);
    }
    EXPECT_EQ(settings::Get(store, settings::LogRootNetwork), "profile:a1");

    // A settings file from before: whatever connects first there keeps where its logs always
    // went, even the connect dialog.
    CSettingsStore older(dir.filePath("Older.conf"));
    EXPECT_EQ(CConnectionKeeper::LogNetworkFolder(older, dialog), "");
    EXPECT_EQ(CConnectionKeeper::LogNetworkFolder(older, first), "@ぜふ");
}
