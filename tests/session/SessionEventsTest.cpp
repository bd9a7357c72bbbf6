// The session's connection events, replies, errors, private conversations, notices and its own
// display helpers and conversation queries, as display calls.
#include "SessionFixture.h"

#include "ZephtalVersion.h"

#include "settings/SettingsSchema.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>

using testsupport::SessionFixture;
using testsupport::WaitUntil;
using Calls = std::vector<std::string>;

namespace {

// Adds helpers that build expected display calls from the conversation table as it is at the
// moment of the call. A test must therefore build them before the event that changes the table,
// not after it.
class SessionEvents : public SessionFixture {
protected:
    // Sends lines after which the client may be gone, so no answer can be awaited.
    void SendUnsynced(const std::string& utf8Line) {
        // Sends the line in ISO-2022-JP. The server receives the bytes as given and nothing waits
        // for them to be processed. If the conversion fails, the text "<iconv>" goes out in its
        // place, and the expectations after it then fail visibly.
        server.Send(testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8Line).value_or("<iconv>"));
    }

    // Counts the calls and does not check their content. Returns false when the timeout passes
    // with fewer than n calls. Callers either assert on that result or ignore it and let the
    // comparison of the calls that follows report the shortfall.
    bool WaitForCalls(std::size_t n, int timeoutMs = 5000) {
        return WaitUntil([&] { return display.calls.size() >= n; }, timeoutMs);
    }

    // Compares the exact bytes of each received line, including the trailing CR LF. The command is
    // lowercase, as the client sends it, for example "quit \r\n".
    bool ServerGot(const std::string& line) const {
        for (const auto& l : server.Lines())
            if (l.bytes == line)
                return true;
        return false;
    }

    // (name, order number) of every conversation, sorted, as UTF-8.
    std::vector<std::pair<std::string, int>> Conversations() const {
        // Sorting by name and then by number makes the result independent of table order. Since
        // '#' sorts before letters, "#d" comes before "bob" whatever their numbers are.
        std::vector<std::pair<std::string, int>> list;
        for (const auto& [name, order] : doc->ListConversations())
            list.emplace_back(std::string(name), order);
        std::sort(list.begin(), list.end());
        return list;
    }

    // What tearing down every conversation now in the table shows, in table order.
    Calls TearDownCalls() const {
        Calls calls;
        // The table is walked before teardown. That gives one named CloseTargetView per
        // conversation, followed by a bare one and the two status calls.
        for (const auto& [name, order] : doc->ListConversations())
            calls.push_back("CloseTargetView(" + std::string(name) + ")");
        calls.insert(calls.end(),
                     {"CloseTargetView()", "SwapChannelButton(32774|1)", "ShowStatusFrame(0)"});
        return calls;
    }

    // What keeping every page for a reconnect shows: each told of the loss, in table order, the
    // member list emptied.
    Calls SuspendCalls() const {
        Calls calls;
        // Every kept page gets the same offline line with flag 0.
        for (const auto& [name, order] : doc->ListConversations())
            calls.push_back("AddTargetLine(" + std::string(name) +
                            "|サーバとの接続が切れました。再接続を待っています。\\n|0)");
        // The member list is emptied only when some conversation is current. With none current, no
        // RemoveMemberItem call is expected.
        if (doc->CurrentConversation())
            calls.push_back("RemoveMemberItem(|)");
        calls.insert(calls.end(), {"SwapChannelButton(32774|1)", "ShowStatusFrame(0)"});
        return calls;
    }

    void ExpectNoConversationLeft() {
        EXPECT_EQ(doc->ConversationCount(), 0u);
        EXPECT_EQ(doc->CurrentConversation(), nullptr);
        // Released conversations have left the client's routing too.
        for (const char* name : {"#a", "#b", "bob"})
            EXPECT_EQ(doc->Client()->FindChannel(name), nullptr) << name;
    }

    // Two channels and a private conversation, the latter current.
    void OpenThreeConversations() {
        // The two JOINs and bob's PRIVMSG give three entries: two channels plus bob's private
        // conversation.
        Join({"#a", "#b"});
        Serve({":bob!u@h PRIVMSG me :hi\r\n"});
        ASSERT_EQ(doc->ConversationCount(), 3u);
        // Clearing the calls here means the test's expected list starts after this setup.
        display.calls.clear();
    }
};

// ---- Connecting and losing the connection -----------------------------------------------------

TEST_F(SessionEvents, ConnectOutcomes) {
    server.UseLoopback();
    struct Case {
        const char* name;
        std::string host;
        quint16 port;
        Calls expected;
    };
    // Three cases. A port known to be free refuses the connection. A name under the reserved
    // .invalid domain cannot resolve. The fixture's own port accepts.
    const Case cases[] = {
        {"refused",
         "127.0.0.1",
         testsupport::FreeLoopbackPort(),
         {"AddConsoleLine(Zephtalより >エラー = "
          "接続を試みましたが、リジェクト(拒否)されました。\\n|0)",
          "ShowStatusFrame(0)"}},
        {"unresolvable",
         "no-such-host.invalid",
         6667,
         {"AddConsoleLine(Zephtalより >エラー = "
          "ホストが見つかりません。ホスト名を確かめてください。\\n|0)",
          "ShowStatusFrame(0)"}},
        {"accepted",
         "127.0.0.1",
         server.Port(),
         {"AddConsoleLine(Zephtalより >接続しました。\\n|0)", "PlayStatusAnimation(1)",
          "SwapChannelButton(32777|1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new document, so the client and state of the previous case do
        // not carry over. The calls are cleared after OnNewDocument, so that call's own display
        // calls are not compared.
        doc->OnCloseDocument();
        ASSERT_TRUE(doc->OnNewDocument());
        display.calls.clear();
        CIrcClient* client = doc->Client();
        client->SetServer(c.host, c.port);
        client->SetUser("user", "me");
        client->SetRegistrationPause(0);
        client->Connect(); // fails at once or later, depending on the address
        // On a timeout the comparison below tells what was missing.
        WaitForCalls(c.expected.size(), 15000);
        EXPECT_EQ(display.calls, c.expected);
    }
}

// The status bar hears of the link whenever what it shows changes, and only then: connecting,
// registered, the network's name, our nick, the lag, the end.
TEST_F(SessionEvents, TheConnectionStatusFollowsTheLink) {
    // Both clocks are under the test's control. The lag clock counts milliseconds and the wall
    // clock counts seconds, so time advances only where the test moves it.
    long long ms = 0;
    doc->Client()->SetLagClock([&ms] { return ms; });
    std::time_t seconds = 1000;
    doc->Client()->SetClock([&seconds] { return seconds; });
    // TLS on is why the status helper passes true in the fifth field.
    doc->Client()->SetTls(true);
    // Host and TLS stay fixed across the steps. Lag is -1 in every status until the PONG below is
    // answered.
    auto status = [](bool connected, std::string nick, std::string network, long long lag) {
        return ConnectionStatus{connected, std::move(nick), "127.0.0.1", std::move(network), true,
                                lag};
    };
    ASSERT_NO_FATAL_FAILURE(StartConnecting());
    ASSERT_EQ(display.statuses.size(), 1u);
    // Starting the connection pushes exactly one status: not yet connected, nick "me", no network
    // name.
    EXPECT_EQ(display.statuses.back(), status(false, "me", "", -1)) << "connecting";

    const struct {
        std::vector<std::string> lines;
        std::optional<ConnectionStatus> shown; // nothing: no change to show
    } steps[] = {
        {{":irc.example 001 me :Welcome\r\n"}, std::nullopt},
        {{":irc.example 005 me NETWORK=テスト網 :are supported\r\n"},
         status(false, "me", "テスト網", -1)},
        {{":irc.example 376 me :End of MOTD\r\n"}, status(true, "me", "テスト網", -1)},
        {{":bob!u@h PRIVMSG me :hi\r\n", ":irc.example NOTICE me :hello\r\n"}, std::nullopt},
        {{":me!user@h NICK :me2\r\n"}, status(true, "me2", "テスト網", -1)},
    };
    // Each step must add exactly one status when one is expected and none otherwise. The 001 line
    // and the two messages must therefore leave the status bar untouched.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.lines.front());
        const std::size_t before = display.statuses.size();
        Serve(step.lines);
        ASSERT_EQ(display.statuses.size(), before + (step.shown ? 1 : 0));
        if (step.shown) {
            EXPECT_EQ(display.statuses.back(), *step.shown);
        }
    }

    // Moving the clock on by kLagSeconds makes CheckLiveness send the lag PING, which carries the
    // current seconds as its text. The lag clock then moves 0 → 320 ms before the matching PONG
    // arrives, so the status shows lag 320.
    seconds += CIrcClient::kLagSeconds;
    doc->Client()->CheckLiveness();
    ms += 320;
    display.calls.clear();
    Serve({":irc.example PONG irc.example :" + std::to_string(long(seconds)) + "\r\n"});
    EXPECT_EQ(display.statuses.back(), status(true, "me2", "テスト網", 320));
    EXPECT_TRUE(display.Only("AddConsoleLine").empty()) << "the answer is not shown";

    // After a disconnect, every field of the status is back to its default.
    doc->Client()->Disconnect("");
    EXPECT_EQ(display.statuses.back(), ConnectionStatus{}) << "nothing left of the link";
}

// The four ways the tests end the link: the server closes it, the server sends an ERROR line, the
// connection is reset, or the server stops answering.
enum class Ending { OrderlyClose, ErrorLine, Reset, Silent };

struct EndCase {
    const char* name;
    Ending how;
    Calls leading; // what comes before the teardown
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// Inherits the SessionEvents helpers, so each EndCase runs with the same three-conversation setup.
class ConnectionEnd : public SessionEvents, public ::testing::WithParamInterface<EndCase> {};

// While the reconnect runs, every page stays, marked offline; the switch turned off, they close.
TEST_P(ConnectionEnd, ShowsWhyAndKeepsEveryPageForTheReconnect) {
    server.UseLoopback();
    std::time_t seconds = 1000;
    // The clock starts at 1000 so the Silent case can step past the quiet spell and then the
    // deadline.
    doc->Client()->SetClock([&] { return seconds; });
    Connect();
    OpenThreeConversations();
    Calls expected = GetParam().leading;
    // Built while the three conversations are still open, before the link ends and before anything
    // can change the table.
    const Calls suspend = SuspendCalls();
    expected.insert(expected.end(), suspend.begin(), suspend.end());

    switch (GetParam().how) {
    case Ending::OrderlyClose:
        server.Close();
        break;
    case Ending::ErrorLine:
        SendUnsynced("ERROR :Closing Link: me (さようなら)\r\n");
        break;
    case Ending::Reset:
        server.Reset();
        break;
    // Two liveness checks are needed. The first, after the quiet spell, sends our PING. The
    // second, once the deadline has also passed with no answer, gives the connection up.
    case Ending::Silent:
        seconds += CIrcClient::kQuietSeconds;
        doc->Client()->CheckLiveness(); // our PING, which the server leaves unanswered
        seconds += CIrcClient::kPingDeadlineSeconds;
        doc->Client()->CheckLiveness();
        break;
    }
    // The close, the ERROR line and the reset reach the client asynchronously, so the test waits
    // for the count. On a timeout it prints what did arrive.
    ASSERT_TRUE(WaitForCalls(expected.size())) << ::testing::PrintToString(display.calls);
    EXPECT_EQ(display.calls, expected);
    EXPECT_EQ(doc->ConversationCount(), 3u);
    for (const auto& [name, order] : doc->ListConversations())
        EXPECT_TRUE(doc->FindConversation(name)->IsOffline()) << std::string(name);
    // Neither connected nor connecting: the client is waiting out the five seconds before it
    // reconnects.
    EXPECT_FALSE(doc->Client()->IsConnected() || doc->Client()->IsConnecting());

    // The user's disconnect during the wait closes them.
    display.calls.clear();
    // Taken before DisconnectAll empties the table. Afterwards it would list no named pages.
    const Calls teardown = TearDownCalls();
    doc->DisconnectAll("");
    // Cancelling the pending reconnect is reported first, then the pages close.
    expected = {"AddConsoleLine(Zephtalより >自動再接続を取りやめました。\\n|0)"};
    expected.insert(expected.end(), teardown.begin(), teardown.end());
    EXPECT_EQ(display.calls, expected);
    ExpectNoConversationLeft();
}

// Every ending leads with its own reason and then the 5-second reconnect notice. Only ErrorLine
// adds a line in the server's own words from its ERROR text.
INSTANTIATE_TEST_SUITE_P(
    Session, ConnectionEnd,
    ::testing::Values(EndCase{"OrderlyClose",
                              Ending::OrderlyClose,
                              {"AddConsoleLine(Zephtalより >切断しました。\\n|0)",
                               "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}},
                      EndCase{
                          "ErrorLine",
                          Ending::ErrorLine,
                          {"AddConsoleLine(Zephtalより >エラー発生のため、切断されました。\\n|0)",
                           "AddConsoleLine(サーバより >Closing Link: me (さようなら)\\n|0)",
                           "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}},
                      EndCase{"Reset",
                              Ending::Reset,
                              {"AddConsoleLine(Zephtalより >エラー = "
                               "接続がリモート側からリセットされました。\\n|0)",
                               "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}},
                      EndCase{"Silent",
                              Ending::Silent,
                              {"AddConsoleLine(Zephtalより >エラー = "
                               "サーバからの応答がないため、接続を切断しました。\\n|0)",
                               "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A server that goes quiet is asked with a PING after the quiet spell and given up on when the
// deadline passes unanswered; a connect that never gets a first line is given up on too. Either
// way the user reads why, the connection ends as a close by the server does, and a new connect
// is taken at once.
TEST_F(SessionEvents, SilentServersAreGivenUpOn) {
    // How far the connection got before it went silent: registered and in #a, accepted with no
    // line yet, or a connect that was started and not waited for.
    enum class Start { Registered, Accepted, Pending };
    struct Case {
        const char* name;
        Start start;
        // Both times are offsets from the start time. For example, with start 1000 and pingAt
        // kLagSeconds, the expected line is "ping :" followed by 1000 + kLagSeconds.
        std::time_t pingAt; // 0: no PING of ours expected
        std::time_t lostAt;
        Calls leading; // what comes before the teardown
    };
    const Case cases[] = {
        // The lag PING a minute in is all that goes: the silence after it asks no more.
        {"silent after registration",
         Start::Registered,
         CIrcClient::kLagSeconds,
         CIrcClient::kQuietSeconds + CIrcClient::kPingDeadlineSeconds,
         {"AddConsoleLine(Zephtalより >エラー = "
          "サーバからの応答がないため、接続を切断しました。\\n|0)",
          "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}},
        {"no first line",
         Start::Accepted,
         0,
         CIrcClient::kFirstLineSeconds,
         {"AddConsoleLine(Zephtalより >エラー = "
          "サーバから応答がないため、接続を中止しました。\\n|0)",
          "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}},
        {"connect never completes",
         Start::Pending,
         0,
         CIrcClient::kFirstLineSeconds,
         {"AddConsoleLine(Zephtalより >エラー = "
          "サーバから応答がないため、接続を中止しました。\\n|0)",
          "AddConsoleLine(Zephtalより >5秒後に再接続します。\\n|0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so the earlier case's client, clock and conversations do
        // not remain.
        doc->OnCloseDocument();
        ASSERT_TRUE(doc->OnNewDocument());
        const std::time_t start = 1000;
        std::time_t seconds = start;
        CIrcClient* client = doc->Client();
        client->SetClock([&] { return seconds; });
        client->SetServer("127.0.0.1", server.Port());
        client->SetUser("user", "me");
        ASSERT_TRUE(client->Connect());
        if (c.start != Start::Pending) {
            // In the Accepted and Registered cases the test waits for one more received line. Only
            // in the Pending case does nothing wait for the server, so the checks begin while the
            // connect is still open.
            ASSERT_TRUE(server.WaitForLines(server.Lines().size() + 1)); // accepts; the nick
        }
        if (c.start == Start::Registered) {
            Serve({":irc.example 001 me :Welcome\r\n", ":irc.example 376 me :End of MOTD\r\n"});
            Join({"#a"});
        }
        const std::size_t mark = server.Lines().size();
        display.calls.clear();

        // Ticks one second at a time from the start up to one second before lostAt, checking
        // liveness each time. No tick may show anything, and the only line sent may be the single
        // lag PING.
        for (std::time_t t = 0; t < c.lostAt; ++t) {
            seconds = start + t;
            client->CheckLiveness();
        }
        EXPECT_TRUE(display.calls.empty()) << "nothing shown before the deadline";
        EXPECT_EQ(ReceivedSince(mark),
                  c.pingAt == 0 ? Calls{}
                                : Calls{"ping :" + std::to_string(start + c.pingAt) + "\r\n"});
        // Built before the loss, while the registered case still has #a in the table.
        const Calls expectedSuspend = SuspendCalls();
        seconds = start + c.lostAt;
        client->CheckLiveness();
        Calls expected = c.leading;
        expected.insert(expected.end(), expectedSuspend.begin(), expectedSuspend.end());
        EXPECT_EQ(display.calls, expected);
        // Only the registered case had joined #a, and it is kept for the reconnect. The other
        // cases never had a conversation.
        EXPECT_EQ(doc->ConversationCount(), c.start == Start::Registered ? 1u : 0u)
            << "kept for the reconnect";
        EXPECT_EQ(client->GetState(), ClientState::Idle);

        display.calls.clear();
        // After giving up, the client is idle, so a new /connect opens the dialog at once.
        EXPECT_TRUE(doc->ExecuteInput("/connect"));
        EXPECT_EQ(display.calls, Calls{"RunConnectDialog()"}) << "not refused as connecting";
    }
}

// Local errors and server numerics are apart in type: a numeric of any value, even one that
// reads like an error number of our own, is a server line, shown and nothing more.
TEST_F(SessionEvents, ServerNumericsNeverPassForLocalErrors) {
    // With automatic reconnect off, a lost connection tears the pages down instead of keeping
    // them. The Lost case below depends on this.
    settings::Set(*settings, settings::AutoReconnect, 0);
    Connect();
    Serve({":irc.example 376 me :End of MOTD\r\n"}); // connected: not idle
    Join({"#a"});
    // Each numeric must produce exactly one display call without the "Zephtal" prefix the client
    // puts on its own lines. It must also leave the connection up and #a current.
    for (const char* number : {"40", "400", "999", "1001", "1004", "4000", "10054", "12003"}) {
        SCOPED_TRACE(number);
        Serve({std::string(":irc.example ") + number + " me #a :odd\r\n"});
        EXPECT_TRUE(doc->Client()->IsConnected());
        EXPECT_EQ(CurrentName(), "#a");
        ASSERT_EQ(display.calls.size(), 1u) << ::testing::PrintToString(display.calls);
        EXPECT_EQ(display.calls[0].find("Zephtal"), std::string::npos) << display.calls[0];
        display.calls.clear();
    }

    // A local error: its text, and for a connection that ended, the pages go (no reconnect).
    struct Case {
        ConnectionError::Kind kind;
        bool tearsDown;
    };
    // The order matters. ConnectFailed keeps #a, so Lost then has one page to tear down. In the
    // reverse order, the second case would find the table empty.
    for (const Case& c : {Case{ConnectionError::Kind::ConnectFailed, false},
                          Case{ConnectionError::Kind::Lost, true}}) {
        SCOPED_TRACE(c.tearsDown);
        Calls expected{"AddConsoleLine(Zephtalより >エラー = 通信が途切れました。\\n|0)"};
        if (c.tearsDown) {
            const Calls teardown = TearDownCalls();
            expected.insert(expected.end(), teardown.begin(), teardown.end());
        }
        // The error is passed in directly, with code 1001 and a text. The text shown is that text,
        // whichever kind is given.
        doc->OnConnectionError({c.kind, 1001, std::string("通信が途切れました。")});
        EXPECT_EQ(display.calls, expected);
        EXPECT_EQ(doc->ConversationCount(), c.tearsDown ? 0u : 1u);
        display.calls.clear();
    }
}

// ---- Replies and error numerics ---------------------------------------------------------------

TEST_F(SessionEvents, NumericRepliesAreShownFromTheServerReply) {
    struct Case {
        std::string line;
        Calls expected;
    };
    // The cases run in order on one connection, and the channel-list rows depend on that order.
    // The 323 reports the 2 items counted since the 321. A 322 after the end begins a new list by
    // itself. The 400-character topic is shown cut to 390. For 252, "x2" is not a number, so the
    // server's trailing text is shown instead.
    const Case cases[] = {
        // The user counts: the server's sentence, or the numbers in a Japanese one; never a
        // bare number, nor one that is no number.
        {":irc.example 251 me :There are 3 users on 1 server\r\n",
         {"AddConsoleLine(サーバ応答より >There are 3 users on 1 server\\n|0)"}},
        {":irc.example 252 me 2 :operator(s) online\r\n",
         {"AddConsoleLine(サーバ応答より >サーバオペレータは2人です。\\n|0)"}},
        {":irc.example 252 me x2 :operator(s) online\r\n",
         {"AddConsoleLine(サーバ応答より >operator(s) online\\n|0)"}},
        {":irc.example 253 me 1 :unknown connection(s)\r\n",
         {"AddConsoleLine(サーバ応答より >登録を終えていない接続が1件あります。\\n|0)"}},
        {":irc.example 254 me 7 :channels formed\r\n",
         {"AddConsoleLine(サーバ応答より >チャンネルは7個あります。\\n|0)"}},
        {":irc.example 254 me 7\r\n",
         {"AddConsoleLine(サーバ応答より >チャンネルは7個あります。\\n|0)"}},
        {":irc.example 255 me :I have 3 clients and 0 servers\r\n",
         {"AddConsoleLine(サーバ応答より >I have 3 clients and 0 servers\\n|0)"}},
        {":irc.example 265 me 3 10 :Current local users 3, max 10\r\n",
         {"AddConsoleLine(サーバ応答より >このサーバの利用者は3人です(最大10人)。\\n|0)"}},
        {":irc.example 266 me :Current global users: 3  Max: 10\r\n",
         {"AddConsoleLine(サーバ応答より >Current global users: 3  Max: 10\\n|0)"}},
        {":irc.example 266 me 3 :Current global users 3\r\n",
         {"AddConsoleLine(サーバ応答より >Current global users 3\\n|0)"}},
        {":irc.example 250 me :Highest connection count: 4 (3 clients)\r\n",
         {"AddConsoleLine(サーバ応答より >Highest connection count: 4 (3 clients)\\n|0)"}},
        // The channel list goes to its window; the console only gets the count at the end.
        {":irc.example 321 me Channel :Users  Name\r\n", {"BeginChannelList()"}},
        {":irc.example 322 me #雑談 12 :今日の話題\r\n", {"AddChannelItem(#雑談|12|今日の話題)"}},
        {":irc.example 322 me #b 3 :" + std::string(400, 'x') + "\r\n",
         {"AddChannelItem(#b|3|" + std::string(390, 'x') + ")"}},
        {":irc.example 323 me :End of LIST\r\n",
         {"EndChannelList(2|0)", "AddConsoleLine(サーバ応答より >チャンネル一覧：2 件\\n|0)"}},
        {":irc.example 322 me #late 1 :\r\n", {"BeginChannelList()", "AddChannelItem(#late|1|)"}},
        {":irc.example 375 me :- irc.example Message of the day -\r\n",
         {"AddConsoleLine(サーバ応答より > - 今日のサーバからのメッセージ -\\n|0)"}},
        {":irc.example 372 me :- ようこそ\r\n",
         {"AddConsoleLine(サーバ応答より >- ようこそ\\n|0)"}},
        {":irc.example 376 me :End of MOTD command\r\n",
         {"AddConsoleLine(サーバ応答より > - サーバからのメッセージ終わり -\\n|0)"}},
        {":irc.example 002 me :Your host is irc.example\r\n",
         {"AddConsoleLine(サーバ応答より >Your host is irc.example\\n|0)"}},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        display.calls.clear();
        Serve({c.line});
        EXPECT_EQ(display.calls, c.expected);
    }
}

TEST_F(SessionEvents, ErrorNumericsNeverEndTheSession) {
    struct Case {
        const char* line;
        Calls expected;
        PromptMode prompt;
        // A line the user types before the server line. Here it makes the 433 answer our own NICK,
        // so the client asks for another name.
        const char* typedFirst = nullptr;
    };
    const Case cases[] = {
        {":irc.example 422 me :MOTD File is missing\r\n",
         {"AddConsoleLine(Zephtalより >エラー = "
          "サーバ上のMOTDファイルの取得に失敗しました。ただし接続は完了していますので、"
          "このまま続けることができます。\\n|0)"},
         PromptMode::None},
        // Only a 433 that answers our own NICK asks for another name.
        {":irc.example 433 me taken :Nickname is already in use\r\n",
         {"AddConsoleLine(Zephtalより >エラー = そのニックネームは既に使用されています。\\n|0)",
          "AddConsoleLine(Zephtalより "
          ">新しいニックネームを入力してEnterキーを押してください。\\n|0)"},
         PromptMode::NewNick,
         "/nick taken"},
        {":irc.example 433 me taken :Nickname is already in use\r\n",
         {"AddConsoleLine(サーバ応答より >takenは既にほかの人が使っています。\\n|0)"},
         PromptMode::None},
        // Refusals in Japanese, naming what they are about, the server's words after them.
        {":irc.example 403 me #nope :No such channel\r\n",
         {"AddConsoleLine(サーバ応答より >#nopeというチャンネルは見つかりません。(No such "
          "channel)\\n|0)"},
         PromptMode::None},
        {":irc.example 482 me #a :オペレータではありません\r\n",
         {"AddConsoleLine(サーバ応答より >#aのオペレータ権限がありません。(オペレータではありませ"
          "ん)\\n|0)"},
         PromptMode::None},
        {":irc.example 401 me 太郎 :No such nick/channel\r\n",
         {"AddConsoleLine(サーバ応答より >太郎というニックネームまたはチャンネルは見つかりません。("
          "No such nick/channel)\\n|0)"},
         PromptMode::None},
        {":irc.example 441 me bob #a :They aren't on that channel\r\n",
         {"AddConsoleLine(サーバ応答より >bobさんは#aに入室していません。(They aren't on that "
          "channel)\\n|0)"},
         PromptMode::None},
        {":irc.example 475 me #k :Cannot join channel (+k)\r\n",
         {"AddConsoleLine(サーバ応答より >#kのキーが違います。(Cannot join channel (+k))\\n|0)"},
         PromptMode::None},
        {":irc.example 451 me :You have not registered\r\n",
         {"AddConsoleLine(サーバ応答より >まだサーバへの登録が済んでいません。(You have not "
          "registered)\\n|0)"},
         PromptMode::None},
        // A refusal without a sentence of its own: the server's line, as it came.
        {":irc.example 501 me :Unknown MODE flag\r\n",
         {"AddConsoleLine(サーバより >:irc.example 501 me :Unknown MODE flag\\n|0)"},
         PromptMode::None},
    };
    Connect();
    Join({"#a"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The prompt is reset before each case, so a NewNick prompt from the previous case does
        // not count for the next one.
        doc->SetPromptMode(PromptMode::None);
        if (c.typedFirst) {
            ASSERT_TRUE(doc->ExecuteInput(c.typedFirst));
        }
        display.calls.clear();
        Serve({c.line});
        EXPECT_EQ(display.calls, c.expected);
        EXPECT_EQ(doc->GetPromptMode(), c.prompt);
        EXPECT_EQ(CurrentName(), "#a");
    }
    // None of the error numerics closed #a or opened another conversation.
    EXPECT_EQ(doc->ConversationCount(), 1u);
}

// ---- Private conversations --------------------------------------------------------------------

TEST_F(SessionEvents, PrivateMessagesShareOneConversationPerPartner) {
    Connect();
    Serve({":bob!u@h PRIVMSG me :こんにちは\r\n"});
    // Opened behind: the sender never decides where the next typed line goes.
    EXPECT_EQ(display.calls, (Calls{
                                 "OpenTargetViewBehind(bob||1)",
                                 "AddConsoleLine(bobさんより >こんにちは\\n|0)",
                                 "AddTargetLine(bob|bob >こんにちは\\r\\n|0)",
                             }));
    // Nothing is current: the private page was opened behind, and no channel had been joined.
    EXPECT_EQ(CurrentName(), "");
    CChatChannel* bob = doc->FindConversation("bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_TRUE(bob->IsPrivate());
    EXPECT_TRUE(bob->HasUser("bob") && bob->HasUser("me"));

    doc->SelectConversation("bob");
    display.calls.clear();
    // "BOB" is the same partner as "bob" whatever the case. The line still names the sender as it
    // came.
    Serve({":bob!u@h PRIVMSG me :again\r\n", ":BOB!u@h PRIVMSG me :大文字\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 "AddTargetLine(bob|bob >again\\r\\n|0)",
                                 "AddTargetLine(BOB|BOB >大文字\\r\\n|0)",
                             }));
    EXPECT_EQ(doc->ConversationCount(), 1u);
    // Looking up in another case finds the same object, and the conversation keeps the name it was
    // first opened with.
    EXPECT_EQ(doc->FindConversation("BOB"), bob);
    EXPECT_EQ(std::string(bob->GetName()), "bob");
}

TEST_F(SessionEvents, PrivateMessageWhileAnotherConversationIsCurrentIsCopiedToTheConsole) {
    Connect();
    // "秘密" is stored as a keyword. The message containing it gets flag 1 on both its lines and one
    // beep.
    WriteKeywords({"秘密"});
    Serve({":bob!u@h PRIVMSG me :hi\r\n"});
    Join({"#a"});
    ASSERT_EQ(CurrentName(), "#a");
    Serve({":bob!u@h PRIVMSG me :これは秘密です\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 "AddConsoleLine(bobさんより >これは秘密です\\n|1)",
                                 "AddTargetLine(bob|bob >これは秘密です\\r\\n|1)",
                             }));
    EXPECT_EQ(display.beeps, 1);
    EXPECT_EQ(CurrentName(), "#a");
}

TEST_F(SessionEvents, PartnersQuitClosesThePrivateConversation) {
    struct Case {
        const char* partner;
        bool inChannel;   // also listed in #a
        bool current;     // his conversation is the current one
        const char* quit; // the QUIT line's parameter
        Calls expected;
    };
    // The cases run in order on one connection that has #a. When the quitting partner's page is
    // current, #a is shown next. An empty QUIT parameter gives the message without parentheses.
    const Case cases[] = {
        {"bob",
         false,
         true,
         " :bye",
         {"AddConsoleLine(bobさんより >終了しました(bye)。\\n|0)", "CloseTargetView(bob)",
          "ShowTargetView(#a)"}},
        {"carol",
         false,
         false,
         "",
         {"AddConsoleLine(carolさんより >終了しました。\\n|0)", "CloseTargetView(carol)"}},
        // In a channel as well: the channel's page tells it there, the console only once.
        {"dave",
         true,
         true,
         " :またね",
         {"AddConsoleLine(daveさんより >終了しました(またね)。\\n|0)", "CloseTargetView(dave)",
          "ShowTargetView(#a)",
          "AddTargetLine(#a|サーバより >daveさんが終了しました(またね)。\\n|0)",
          "RemoveMemberItem(#a|dave)"}},
    };
    Connect();
    Join({"#a"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partner);
        const std::string partner = c.partner;
        Serve({":" + partner + "!u@h PRIVMSG me :hi\r\n"});
        // The NAMES reply lists the partner in #a as well, so the QUIT is also reported on #a's
        // page and removes him from its member list.
        if (c.inChannel)
            Serve({":irc.example 353 me = #a :@op " + partner + "\r\n"});
        // Chooses between the partner's page and #a, so the test covers both a current and a
        // background page being closed.
        doc->SelectConversation(c.current ? partner : "#a");
        ASSERT_EQ(CurrentName(), c.current ? partner : "#a");
        display.calls.clear();
        Serve({":" + partner + "!u@h QUIT" + c.quit + "\r\n"});
        EXPECT_EQ(display.calls, c.expected);
        EXPECT_EQ(doc->FindConversation(partner), nullptr);
        EXPECT_EQ(doc->Client()->FindChannel(partner), nullptr);
        EXPECT_EQ(CurrentName(), "#a");
        EXPECT_EQ(doc->ConversationCount(), 1u);
    }
}

TEST_F(SessionEvents, ReopenedPrivateConversationShowsTheDaysHistory) {
    Connect();
    Serve({":bob!u@h PRIVMSG me :first\r\n", ":bob!u@h QUIT :bye\r\n"});
    ASSERT_EQ(doc->FindConversation("bob"), nullptr);
    // The clock moves an hour on, so the reopened page has to show the earlier message with its
    // stamp from when it arrived.
    now = now.addSecs(3600);
    display.calls.clear();
    // bob's second message reopens his conversation. Its page opens behind, starting with that
    // day's earlier line.
    Serve({":bob!u@h PRIVMSG me :second\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 "OpenTargetViewBehind(bob|12:34 bob >first\\n|1)",
                                 "AddConsoleLine(bobさんより >second\\n|0)",
                                 "AddTargetLine(bob|bob >second\\r\\n|0)",
                             }));
    EXPECT_EQ(CurrentName(), "");
}

// ---- Notices, CTCP queries, user modes --------------------------------------------------------

TEST_F(SessionEvents, NoticesAndCtcpAnswers) {
    Connect();
    std::int64_t ms = 1000;
    // The CTCP PING goes out at 1000 ms and the answer is read at 8250 ms. 8250 − 1000 = 7250 ms,
    // shown as 7.250 seconds.
    doc->Client()->SetMillisecondClock([&] { return ms; });
    doc->Client()->CtcpPing("bob");
    ms = 8250;
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {":irc.example NOTICE * :*** Looking up your hostname\r\n",
         "サーバより >通知：*** Looking up your hostname"},
        {":bob!u@h NOTICE me :ただのお知らせ\r\n", "サーバより >通知：ただのお知らせ"},
        {":bob!u@h NOTICE me :\x01VERSION Foo 1.0\x01\r\n", "bobさんより >バージョン情報：Foo 1.0"},
        {":bob!u@h NOTICE me :\x01PING 1000\x01\r\n", "bobさんより >タイムラグは7.250秒です。"},
        {":bob!u@h NOTICE me :\x01userinfo 学生です\x01\r\n", "bobさんより >ユーザ情報：学生です"},
        {":bob!u@h NOTICE me :\x01TIME Sat Dec 12 12:34:56 2026\x01\r\n",
         "bobさんより >相手の時刻：Sat Dec 12 12:34:56 2026"},
        {":bob!u@h NOTICE me :\x01"
         "CLIENTINFO ACTION PING\x01\r\n",
         "bobさんより >CLIENTINFOの応答：ACTION PING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        display.calls.clear();
        Serve({c.line});
        EXPECT_EQ(display.calls, Calls{"AddConsoleLine(" + std::string(c.shown) + "\\n|0)"});
    }
}

TEST_F(SessionEvents, CtcpQueriesAreReportedNotOpenedAsConversations) {
    Connect();
    Serve({
        ":bob!u@h PRIVMSG me :\x01VERSION\x01\r\n",
        ":bob!u@h PRIVMSG me :\x01PING 1700000000\x01\r\n",
        ":bob!u@h PRIVMSG me :\x01USERINFO\x01\r\n",
    });
    // Each query is only reported in the console. None opens a private conversation.
    EXPECT_EQ(display.calls,
              (Calls{
                  "AddConsoleLine(bobさんより >バージョン情報の問い合わせがありました。\\n|0)",
                  "AddConsoleLine(bobさんより >タイムラグの問い合わせがありました。\\n|0)",
                  "AddConsoleLine(bobさんより >ユーザ情報の問い合わせがありました。\\n|0)",
              }));
    EXPECT_EQ(doc->ConversationCount(), 0u);
}

// A flood of queries is still shown query by query; the note that they go unanswered comes
// once, in the client's own line.
TEST_F(SessionEvents, CtcpFloodIsNotedOnce) {
    Connect();
    // With the clock fixed, all six queries fall in the same second. The first three are answered,
    // the note comes after the third, and the remaining three are shown but not answered.
    doc->Client()->SetClock([] { return std::time_t(5000); });
    const std::size_t mark = server.Lines().size();
    std::vector<std::string> queries(6, ":bob!u@h PRIVMSG me :\x01VERSION\x01\r\n");
    Serve(queries);
    const std::string asked =
        "AddConsoleLine(bobさんより >バージョン情報の問い合わせがありました。\\n|0)";
    EXPECT_EQ(display.calls,
              (Calls{asked, asked, asked,
                     "AddConsoleLine(Zephtalより >"
                     "CTCPの問い合わせが多すぎるため、しばらくの間応答しません。\\n|0)",
                     asked, asked, asked}));
    // Exactly three VERSION answers went to the server, one for each answered query.
    EXPECT_EQ(ReceivedSince(mark),
              Calls(3, "notice bob :\x01VERSION " +
                           std::string(zephtal::version::kCtcpVersionReply) + "\x01\r\n"));
}

TEST_F(SessionEvents, UserModeChanges) {
    const std::string restricted =
        "AddConsoleLine(サーバより >あなたのホストが不明なため、制限がかけられています。"
        "制限を解除するためには再接続してください。\\n|0)";
    const std::string lifted = "AddConsoleLine(サーバより >制限が解除されました。\\n|0)";
    struct Case {
        const char* modes;
        Calls expected;
    };
    Connect();
    // Modes are read in order within one MODE line: "-r+r" gives the lifted line, then the
    // restricted one. "+i" shows nothing.
    for (const Case& c : {Case{"+r", {restricted}}, Case{"-r", {lifted}},
                          Case{"-r+r", {lifted, restricted}}, Case{"+i", {}}}) {
        SCOPED_TRACE(c.modes);
        display.calls.clear();
        Serve({":me!u@h MODE me :" + std::string(c.modes) + "\r\n"});
        EXPECT_EQ(display.calls, c.expected);
    }
}

// ---- Display helpers --------------------------------------------------------------------------

TEST_F(SessionEvents, DisplayHelpersBuildTheirLines) {
    Connect();
    Join({"#a"});
    struct Case {
        const char* name;
        std::function<void()> put;
        std::string call;
    };
    // Each helper must give exactly one display call. The page cases check that a line goes to the
    // named page as given, whether or not a conversation by that name exists.
    const Case cases[] = {
        {"app", [&] { doc->PutAppLine(std::string("起動しました")); },
         "AddConsoleLine(Zephtalより >起動しました\\n|0)"},
        {"app error", [&] { doc->PutAppLine(std::string("失敗"), true); },
         "AddConsoleLine(Zephtalより >エラー = 失敗\\n|0)"},
        {"console", [&] { doc->PutConsoleLine("alice", std::string("やあ"), true); },
         "AddConsoleLine(aliceより >やあ\\n|1)"},
        {"server console", [&] { doc->PutServerConsoleLine(std::string("生の行")); },
         "AddConsoleLine(サーバより >生の行\\n|0)"},
        {"reply", [&] { doc->PutReplyLine(std::string("応答")); },
         "AddConsoleLine(サーバ応答より >応答\\n|0)"},
        {"page to the console", [&] { doc->PutPageLine("Console", std::string("全体へ\n"), true); },
         "AddTargetLine(Console|全体へ\\n|1)"},
        {"page by another case", [&] { doc->PutPageLine("#A", std::string("大文字で\n")); },
         "AddTargetLine(#A|大文字で\\n|0)"},
        {"page without a conversation",
         [&] { doc->PutPageLine("#gone", std::string("宛先なし\n")); },
         "AddTargetLine(#gone|宛先なし\\n|0)"},
        {"channel server", [&] { doc->PutChannelServerLine("#a", std::string("告知")); },
         "AddTargetLine(#a|サーバより >告知\\n|0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.calls.clear();
        c.put();
        EXPECT_EQ(display.calls, Calls{c.call});
    }
    // Only the lines of a conversation in the table go to its log.
    EXPECT_EQ(LogOf("#a"), "12:34 大文字で\r\n12:34 サーバより >告知\r\n");
    EXPECT_EQ(LogOf("#gone"), "");
    EXPECT_EQ(LogOf("Console"), "");
}

// ---- Conversation queries and selection -------------------------------------------------------

TEST_F(SessionEvents, ConversationNumbersAreNeverSharedAndEachDropDownEntryLeavesItsOwn) {
    Connect();
    Join({"#a", "#b", "#c"});
    Serve({":bob!u@h PRIVMSG me :hi\r\n"});
    using List = std::vector<std::pair<std::string, int>>;
    // Numbers are given in opening order, the private conversation included.
    EXPECT_EQ(Conversations(), (List{{"#a", 1}, {"#b", 2}, {"#c", 3}, {"bob", 4}}));
    // After a part the next number is one past the highest in use, not the table's size plus one
    // (which would give #d the number bob holds).
    Serve({":me!u@h PART #b\r\n"});
    Join({"#d"});
    EXPECT_EQ(Conversations(), (List{{"#a", 1}, {"#c", 3}, {"#d", 5}, {"bob", 4}}));

    // The loop walks a copy returned by Conversations. Closing entries while it runs does not
    // disturb the iteration.
    for (const auto& [name, n] : Conversations()) {
        const std::size_t sent = server.Lines().size();
        doc->ExecuteCommand(command::ConversationBase + n);
        // A private conversation is closed only here and sends nothing. A channel sends one PART
        // line.
        if (name == "bob") {
            // Only local: closed here, nothing sent.
            EXPECT_EQ(server.Lines().size(), sent);
            EXPECT_EQ(doc->FindConversation("bob"), nullptr);
        } else {
            ASSERT_EQ(server.Lines().size(), sent + 1) << name;
            EXPECT_EQ(server.Lines().back().bytes, "part " + name + "\r\n");
        }
    }
}

TEST_F(SessionEvents, StoredChannelsRunUpToTheFirstEmptyOne) {
    settings::WriteStoredChannels(*settings, {std::string("#雑談"), "#b"});
    // The entry left out is the third. Channel4 sits after that gap and is never listed.
    settings->SetString("Channel4", "#after-the-gap");
    std::vector<std::pair<std::string, int>> list;
    for (const auto& [name, n] : doc->ListStoredChannels())
        list.emplace_back(std::string(name), n);
    EXPECT_EQ(list, (std::vector<std::pair<std::string, int>>{{"#雑談", 1}, {"#b", 2}}));
}

TEST_F(SessionEvents, RefreshUserListFillsFromTheCurrentConversation) {
    Connect();
    doc->RefreshUserList();
    // With no current conversation, the refresh only empties the member list.
    EXPECT_EQ(display.calls, Calls{"RemoveMemberItem(|)"});

    Join({"#a"});
    // A nameless member is listed in the conversation but never shown.
    Serve({":irc.example 353 me = #a :@alice bob\r\n", ":!u@h JOIN :#a\r\n"});
    ASSERT_EQ(doc->CurrentConversation()->UserCount(), 3);
    display.calls.clear();
    doc->RefreshUserList();
    EXPECT_EQ(display.calls, (Calls{"AddMemberItem(alice|1)", "AddMemberItem(bob|0)"}));

    Serve({":carol!u@h PRIVMSG me :hi\r\n"});
    doc->SelectConversation("carol");
    display.calls.clear();
    doc->RefreshUserList();
    // A private conversation lists the partner and ourselves, neither with flag 1.
    EXPECT_EQ(display.calls, (Calls{"AddMemberItem(carol|0)", "AddMemberItem(me|0)"}));
}

TEST_F(SessionEvents, SelectConversationShowsItsPageAndCaption) {
    Connect();
    Join({"#a", "#b"});
    Serve({":irc.example 332 me #a :今日の話題\r\n"});
    struct Case {
        const char* name;
        Calls expected;
        const char* current;
    };
    // "#A" finds #a whatever the case, and the caption adds the topic. #b has no topic, so its
    // caption is the bare name. An unknown name shows nothing and leaves #b current.
    const Case cases[] = {
        {"#A", {"ShowTargetView(#a)", "SetCaption(#a - 今日の話題)"}, "#a"},
        {"#b", {"ShowTargetView(#b)", "SetCaption(#b)"}, "#b"},
        {"#none", {}, "#b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.calls.clear();
        doc->SelectConversation(c.name);
        EXPECT_EQ(display.calls, c.expected);
        EXPECT_EQ(CurrentName(), c.current);
    }
}

TEST_F(SessionEvents, EnterPromptShowsTheModesText) {
    struct Case {
        PromptMode mode;
        const char* text; // null: nothing shown
    };
    // Every mode but None prints its request text as an app line. None only changes the mode.
    const Case cases[] = {
        {PromptMode::NewNick, "新しいニックネームを入力してEnterキーを押してください。"},
        {PromptMode::Channel, "入室したいチャンネル名を入力してEnterキーを押してください。"},
        {PromptMode::Topic, "トピックを入力してEnterキーを押してください。"},
        {PromptMode::PrivatePartner, "プライベートモードで話したい人の名前を入力してください。"},
        {PromptMode::KickReason, "退出させる理由を入力してください。"},
        {PromptMode::None, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        display.calls.clear();
        doc->EnterPrompt(c.mode);
        EXPECT_EQ(doc->GetPromptMode(), c.mode);
        EXPECT_EQ(display.calls,
                  c.text ? Calls{"AddConsoleLine(Zephtalより >" + std::string(c.text) + "\\n|0)"}
                         : Calls{});
    }
}

// ---- Closing the document ---------------------------------------------------------------------

TEST_F(SessionEvents, ClosingWhileConnectedSaysSoAndQuitsWithoutAReason) {
    Connect();
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    OpenThreeConversations();
    // With registration complete, closing sends a QUIT with an empty reason. The three named pages
    // close without calls of their own, and the client is released.
    doc->OnCloseDocument();
    // The conversations go silently; the disconnect that follows is reported as usual.
    EXPECT_EQ(display.calls, (Calls{
                                 "AddConsoleLine(Zephtalより >切断中・・・・・\\n|0)",
                                 "AddConsoleLine(Zephtalより >切断しました。\\n|0)",
                                 "SwapChannelButton(32774|1)",
                                 "ShowStatusFrame(0)",
                                 "CloseTargetView()",
                                 "SwapChannelButton(32774|1)",
                                 "ShowStatusFrame(0)",
                             }));
    EXPECT_EQ(doc->ConversationCount(), 0u);
    EXPECT_EQ(doc->CurrentConversation(), nullptr);
    EXPECT_EQ(doc->Client(), nullptr);
    // The QUIT reaches the fake server asynchronously, so the test waits for it.
    EXPECT_TRUE(WaitUntil([&] { return ServerGot("quit \r\n"); }));
}

TEST_F(SessionEvents, ClosingBeforeRegistrationEndedSaysNothing) {
    // Without the end of MOTD the session never counts as connected, so closing shows no
    // disconnect lines at all.
    Connect(); // no end of MOTD yet: not connected
    Join({"#a"});
    doc->OnCloseDocument();
    EXPECT_EQ(display.calls, Calls{});
    EXPECT_EQ(doc->ConversationCount(), 0u);
    EXPECT_EQ(doc->Client(), nullptr);
}

} // namespace
