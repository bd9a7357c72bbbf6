// The client's connection state over the in-process transport: every step of a connection and
// every way it ends, with what the session sees and what the server gets.
#include "irc/IrcClient.h"

#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "support/InProcessTransport.h"
#include "support/RecordingSession.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <ostream>
#include <vector>

using testsupport::Delivery;
using testsupport::InProcessServer;
using testsupport::RecordingSession;

std::ostream& operator<<(std::ostream& os, ClientState state) {
    const char* names[] = {"Idle", "Connecting", "Registering", "Connected", "Closing"};
    return os << names[int(state)];
}

namespace {

// Also notes the client's state at every delivery: the order of "state changed" and "session
// told" is part of what the session relies on.
class StateRecordingSession : public RecordingSession {
public:
    void OnServerEvent(CIrcMessage* m) override {
        Note();
        RecordingSession::OnServerEvent(m);
    }
    void OnNumericReply(CIrcMessage* m) override {
        Note();
        RecordingSession::OnNumericReply(m);
    }
    void OnErrorReply(CIrcMessage* m) override {
        Note();
        RecordingSession::OnErrorReply(m);
    }
    void OnConnectionError(const ConnectionError& error) override {
        Note();
        RecordingSession::OnConnectionError(error);
    }

    const CIrcClient* client = nullptr;
    std::vector<ClientState> seen;

private:
    void Note() { seen.push_back(client->GetState()); }
};

class ClientStates : public ::testing::Test {
protected:
    void SetUp() override {
        session.client = &client;
        client.SetServer(server.Host(), server.Port());
        client.SetUser("user", "me");
        client.SetClock([this] { return now; });
    }

    // Connects, accepts and answers until the client is connected.
    void ConnectFully() {
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(server.Accept());
        server.Send(":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n");
        ASSERT_EQ(client.GetState(), ClientState::Connected);
    }

    std::vector<std::string> Sent() const {
        std::vector<std::string> lines;
        for (const auto& line : server.Lines())
            lines.push_back(line.bytes);
        return lines;
    }

    void ExpectIdleAndReusable() {
        EXPECT_EQ(client.GetState(), ClientState::Idle);
        EXPECT_FALSE(client.IsConnecting() || client.IsConnected() || client.IsClosing());
        EXPECT_FALSE(server.HasClient() || server.IsConnectPending());
        EXPECT_EQ(client.SendRaw("privmsg #x :late\r\n"), -1);
        EXPECT_TRUE(client.Connect()) << "a new connect at once";
        EXPECT_TRUE(server.IsConnectPending());
    }

    std::time_t now = 1000;
    InProcessServer server;
    StateRecordingSession session;
    CIrcClient client{&session, &session, CComponentLoader::Program(), server.Factory()};
};

TEST_F(ClientStates, ConnectingRegisteringConnected) {
    struct Case {
        const char* name;
        std::string endOfRegistration;
    };
    for (const Case& c : {Case{"end of MOTD", ":irc.example 376 me :End of MOTD\r\n"},
                          Case{"no MOTD", ":irc.example 422 me :MOTD File is missing\r\n"}}) {
        SCOPED_TRACE(c.name);
        InProcessServer peer;
        StateRecordingSession log;
        CIrcClient irc(&log, &log, CComponentLoader::Program(), peer.Factory());
        log.client = &irc;
        irc.SetServer(peer.Host(), peer.Port());
        irc.SetUser("user", "me");
        EXPECT_EQ(irc.GetState(), ClientState::Idle);

        ASSERT_TRUE(irc.Connect());
        EXPECT_EQ(irc.GetState(), ClientState::Connecting);
        EXPECT_TRUE(irc.IsConnecting());
        EXPECT_FALSE(irc.Connect()) << "a second connect while connecting";
        EXPECT_EQ(peer.ConnectAttempts(), 1);

        ASSERT_TRUE(peer.Accept());
        EXPECT_EQ(irc.GetState(), ClientState::Connecting) << "connecting lasts until a line";
        ASSERT_EQ(log.deliveries.size(), 1u);
        EXPECT_EQ(log.deliveries[0].record.type, msgConnect);
        EXPECT_EQ(peer.Lines().size(), 2u)
            << "CAP LS and the nick line, the user line after the pause";

        peer.Send(":irc.example NOTICE * :*** Looking up your hostname\r\n");
        EXPECT_EQ(irc.GetState(), ClientState::Registering);
        EXPECT_FALSE(irc.IsConnecting() || irc.IsConnected() || irc.IsClosing());

        peer.Send(c.endOfRegistration);
        EXPECT_EQ(irc.GetState(), ClientState::Connected);
        EXPECT_TRUE(irc.IsConnected());
        EXPECT_EQ(log.seen.back(), ClientState::Connected) << "connected before the session hears";
        EXPECT_FALSE(irc.Connect()) << "a connect while connected";
        EXPECT_EQ(peer.ConnectAttempts(), 1);
    }
}

// A connect before registration ended drops that connection and starts another.
TEST_F(ClientStates, ConnectWhileRegisteringStartsOver) {
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(server.Accept());
    server.Send(":irc.example 001 me :Welcome\r\n");
    ASSERT_EQ(client.GetState(), ClientState::Registering);
    const std::size_t deliveries = session.deliveries.size();

    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.GetState(), ClientState::Connecting);
    EXPECT_EQ(server.ConnectAttempts(), 2);
    EXPECT_TRUE(server.IsConnectPending());
    EXPECT_EQ(session.deliveries.size(), deliveries) << "dropped without a word to the session";
}

struct EndCase {
    const char* name;
    std::function<void(CIrcClient&, InProcessServer&)> end;
    bool closedByClient;
    std::vector<std::string> lastSent; // what the server got after registering
    Delivery::Where lastWhere;
    int lastType;          // of an event record
    int lastErrorNumber;   // of a connection error
    ClientState seenAtEnd; // by the session, as the last record reached it
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ConnectionEnds : public ClientStates, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ConnectionEnds, LeaveTheClientIdleAndTellTheSessionOnce) {
    const EndCase& c = GetParam();
    ConnectFully();
    const std::size_t registered = server.Lines().size();
    session.deliveries.clear();
    session.seen.clear();

    c.end(client, server);

    std::vector<std::string> sent;
    for (std::size_t i = registered; i < server.Lines().size(); ++i)
        sent.push_back(server.Lines()[i].bytes);
    EXPECT_EQ(sent, c.lastSent);
    EXPECT_EQ(server.ClosedByClient(), c.closedByClient);
    ASSERT_EQ(session.deliveries.size(), 1u);
    const Delivery& last = session.deliveries.back();
    EXPECT_EQ(last.where, c.lastWhere);
    if (last.where == Delivery::Event) {
        EXPECT_EQ(last.record.type, c.lastType);
    } else {
        EXPECT_EQ(last.connection.kind, ConnectionError::Kind::Lost);
        EXPECT_EQ(last.connection.number, c.lastErrorNumber);
    }
    EXPECT_EQ(session.seen.back(), c.seenAtEnd);
    ExpectIdleAndReusable();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionEnds,
    ::testing::Values(
        EndCase{"QuitByUs",
                [](CIrcClient& c, InProcessServer&) { c.Disconnect("bye"); },
                true,
                {"quit :bye\r\n"},
                Delivery::Event,
                msgDisconnect,
                0,
                ClientState::Idle},
        // The line after ERROR never reaches the session: the connection ended with it.
        EndCase{"ErrorLine",
                [](CIrcClient&, InProcessServer& s) {
                    s.Send("ERROR :Closing Link: me (Bye)\r\n:irc.example 001 me :late\r\n");
                },
                true,
                {},
                Delivery::Event,
                msgError,
                0,
                ClientState::Connected},
        EndCase{"OrderlyClose",
                [](CIrcClient&, InProcessServer& s) { s.Close(0); },
                false,
                {},
                Delivery::Event,
                msgDisconnect,
                0,
                ClientState::Idle},
        EndCase{"Reset",
                [](CIrcClient&, InProcessServer& s) { s.Close(10054); },
                false,
                {},
                Delivery::Connection,
                0,
                1001,
                ClientState::Idle},
        EndCase{"Aborted",
                [](CIrcClient&, InProcessServer& s) { s.Close(10053); },
                false,
                {},
                Delivery::Connection,
                0,
                1002,
                ClientState::Idle},
        EndCase{"NetworkDown",
                [](CIrcClient&, InProcessServer& s) { s.Close(10050); },
                false,
                {},
                Delivery::Connection,
                0,
                1000,
                ClientState::Idle},
        // Errors without a record of their own end the session as an orderly close does.
        EndCase{"TimedOut",
                [](CIrcClient&, InProcessServer& s) { s.Close(10060); },
                false,
                {},
                Delivery::Event,
                msgDisconnect,
                0,
                ClientState::Idle}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A server's numeric is never one of our own error numbers, whatever its value: it reaches the
// session as a server line, and the connection stays.
TEST_F(ClientStates, NumericsThatLookLikeLocalErrorNumbersAreServerLines) {
    ASSERT_NO_FATAL_FAILURE(ConnectFully());
    for (const char* number : {"40", "400", "4000", "1001", "1004", "10054", "12003", "50000"}) {
        SCOPED_TRACE(number);
        session.deliveries.clear();
        server.Send(std::string(":irc.example ") + number + " me :odd\r\n");
        EXPECT_EQ(client.GetState(), ClientState::Connected);
        ASSERT_EQ(session.deliveries.size(), 1u);
        const Delivery& d = session.deliveries[0];
        EXPECT_TRUE(d.where == Delivery::Error || d.where == Delivery::Reply) << d.where;
        EXPECT_EQ(d.where == Delivery::Error ? d.record.errorCode : d.record.replyCode,
                  std::stoi(number));
    }
    EXPECT_EQ(session.Count(Delivery::Connection), 0u);
}

// Only a QUIT of ours makes the end one we asked for: the session reconnects after any other.
TEST_F(ClientStates, AnEndIsAskedForOnlyByAQuitOfOurs) {
    struct Case {
        const char* name;
        std::function<void(CIrcClient&, InProcessServer&)> end;
        bool askedFor;
    };
    const Case cases[] = {
        {"the menu's disconnect", [](CIrcClient& c, InProcessServer&) { c.Disconnect("bye"); },
         true},
        {"a typed QUIT with a message, then ERROR",
         [](CIrcClient& c, InProcessServer& s) {
             EXPECT_GT(c.SendRaw("quit :bye\r\n"), 0);
             s.Send("ERROR :Closing Link: me (Quit: bye)\r\n");
         },
         true},
        {"a bare QUIT in capitals, then a close",
         [](CIrcClient& c, InProcessServer& s) {
             EXPECT_GT(c.SendRaw("QUIT\r\n"), 0);
             s.Close(0);
         },
         true},
        {"a word that only starts like QUIT",
         [](CIrcClient& c, InProcessServer& s) {
             EXPECT_GT(c.SendRaw("quitting now\r\n"), 0);
             s.Close(0);
         },
         false},
        {"QUIT as a message's text",
         [](CIrcClient& c, InProcessServer& s) {
             EXPECT_GT(c.SendRaw("privmsg #a :quit\r\n"), 0);
             s.Close(0);
         },
         false},
        {"an ERROR nobody asked for",
         [](CIrcClient&, InProcessServer& s) { s.Send("ERROR :Closing Link: me (K-lined)\r\n"); },
         false},
        {"a reset", [](CIrcClient&, InProcessServer& s) { s.Close(10054); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ConnectFully());
        EXPECT_FALSE(client.IsEndAskedFor()) << "a new connection starts unasked";
        c.end(client, server);
        EXPECT_EQ(client.GetState(), ClientState::Idle);
        EXPECT_EQ(client.IsEndAskedFor(), c.askedFor);
    }
}

TEST_F(ClientStates, ConnectFailures) {
    struct Case {
        const char* name;
        std::function<bool(CIrcClient&, InProcessServer&)> attempt; // Connect's answer
        bool connectAnswer;
        int error;
    };
    const Case cases[] = {
        {"failed at once",
         [](CIrcClient& c, InProcessServer& s) {
             s.FailNextConnect(10049);
             return c.Connect();
         },
         false, 10049},
        {"refused later",
         [](CIrcClient& c, InProcessServer& s) {
             const bool answer = c.Connect();
             EXPECT_EQ(c.GetState(), ClientState::Connecting);
             s.Refuse(10061);
             return answer;
         },
         true, 10061},
        {"timed out later",
         [](CIrcClient& c, InProcessServer& s) {
             const bool answer = c.Connect();
             s.Refuse(10060);
             return answer;
         },
         true, 10060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.deliveries.clear();
        EXPECT_EQ(c.attempt(client, server), c.connectAnswer);
        ASSERT_EQ(session.deliveries.size(), 1u);
        EXPECT_EQ(session.deliveries[0].where, Delivery::Connection);
        EXPECT_EQ(session.deliveries[0].connection.kind, ConnectionError::Kind::ConnectFailed);
        EXPECT_EQ(session.deliveries[0].connection.number, c.error);
        EXPECT_EQ(session.seen.back(), ClientState::Idle) << "idle before the session hears";
        EXPECT_TRUE(server.Lines().empty());
        ExpectIdleAndReusable();
        client.Disconnect(); // back to where the next case starts
    }
}

// ---- Liveness -------------------------------------------------------------------------------

// How far the connection got before the script runs.
enum class Start { Registered, Accepted, Pending };

// At a second after the start, the server may send a line, then the timer's check runs.
struct Step {
    std::time_t at;
    std::string line;
};

// A line from the server every `every` seconds until `until`, with a check every ten seconds.
std::vector<Step> Talking(std::time_t every, std::time_t until) {
    std::vector<Step> steps;
    for (std::time_t t = 0; t <= until; t += 10)
        steps.push_back({t, t % every == 0 ? ":bob!u@h PRIVMSG #x :still here\r\n" : ""});
    return steps;
}

struct LivenessCase {
    const char* name;
    Start start;
    std::vector<Step> steps;
    std::vector<std::string> sent; // by the client once the script began
    ClientState end;
    int errorCode; // of the one record the session got at the end; 0 for none
};
void PrintTo(const LivenessCase& c, std::ostream* os) { *os << c.name; }

class Liveness : public ClientStates, public ::testing::WithParamInterface<LivenessCase> {};

TEST_P(Liveness, SilenceIsAskedAboutThenGivenUpOn) {
    const LivenessCase& c = GetParam();
    const std::time_t start = now;
    ASSERT_TRUE(client.Connect());
    if (c.start != Start::Pending) {
        ASSERT_TRUE(server.Accept());
    }
    if (c.start == Start::Registered)
        server.Send(":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n");
    const std::size_t mark = server.Lines().size();
    session.deliveries.clear();
    session.seen.clear();

    for (const Step& step : c.steps) {
        now = start + step.at;
        if (!step.line.empty())
            server.Send(step.line);
        client.CheckLiveness();
    }

    std::vector<std::string> sent;
    for (std::size_t i = mark; i < server.Lines().size(); ++i)
        sent.push_back(server.Lines()[i].bytes);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(client.GetState(), c.end);
    for (const Delivery& d : session.deliveries)
        EXPECT_FALSE(d.where == Delivery::RawLine &&
                     d.record.text.find("PONG") != std::string::npos)
            << "the answer to our own PING is not shown: " << d.record.text;
    std::vector<int> errors;
    for (const Delivery& d : session.deliveries)
        if (d.where == Delivery::Connection || d.where == Delivery::Error)
            errors.push_back(d.where == Delivery::Connection ? d.connection.number
                                                             : d.record.errorCode);
    if (c.errorCode == 0) {
        EXPECT_TRUE(errors.empty());
        return;
    }
    ASSERT_EQ(errors, std::vector<int>{c.errorCode});
    const Delivery& last = session.deliveries.back();
    EXPECT_EQ(last.where, Delivery::Connection) << "nothing after the connection was given up";
    EXPECT_EQ(last.connection.kind, ConnectionError::Kind::Lost);
    const char* text = c.errorCode == kErrorServerSilent
                           ? "サーバからの応答がないため、接続を切断しました。"
                       : c.errorCode == kErrorNoRegistration
                           ? "サーバへの登録が終わらないため、接続を中止しました。"
                           : "サーバから応答がないため、接続を中止しました。";
    EXPECT_EQ(last.connection.text, std::string(text));
    EXPECT_EQ(session.seen.back(), ClientState::Idle) << "idle before the session hears";
    EXPECT_TRUE(server.ClosedByClient()) << "the client ended the connection";
    ExpectIdleAndReusable();
}

// A quiet connection wakes the program only when a deadline could fall: the first line's, the
// silence after the last line, our PING's answer; lines in between only move it on.
TEST_F(ClientStates, TheLivenessCheckWaitsForTheNextDeadline) {
    const std::time_t start = now;
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.NextLivenessCheckMs(), 60000) << "the first line's deadline";
    ASSERT_TRUE(server.Accept());
    const struct {
        std::time_t at;
        const char* line; // what the server says just before the check
        int nextMs;
    } steps[] = {
        {10, ":irc.example 001 me :Welcome\r\n", 0},
        {60, "", 70000},                            // silence counts from the welcome at 10
        {100, ":irc.example NOTICE me :hi\r\n", 0}, // no check here: the timer is not moved
        {130, "", 90000},                           // the notice at 100 moved the deadline on
        {220, "", 60000},                           // silent for 120 s: our PING, and its deadline
        {250, ":irc.example PONG irc.example :1220\r\n", 0},
        {280, "", 90000}, // answered at 250
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        now = start + step.at;
        if (*step.line)
            server.Send(step.line);
        if (step.nextMs == 0)
            continue;
        client.CheckLiveness();
        EXPECT_EQ(client.NextLivenessCheckMs(), step.nextMs);
    }
    EXPECT_EQ(client.GetState(), ClientState::Registering);
    client.Disconnect("");
    EXPECT_EQ(client.NextLivenessCheckMs(), 0);
}

// A minute after the welcome, and a minute after each PING of ours, the client asks again; the
// answer's round trip by the millisecond clock is the lag. Only the answer to the PING
// outstanding counts, and it is not shown; any other PONG is.
TEST_F(ClientStates, ALagPingGoesEveryMinuteAndItsAnswerIsTimed) {
    long long ms = 5000;
    client.SetLagClock([&ms] { return ms; });
    const std::time_t start = now;
    ConnectFully();
    const std::size_t mark = server.Lines().size();

    now = start + CIrcClient::kLagSeconds - 1;
    client.CheckLiveness();
    EXPECT_EQ(client.NextLivenessCheckMs(), 1000) << "the lag PING's moment";
    now = start + CIrcClient::kLagSeconds;
    client.CheckLiveness();
    const std::string token = std::to_string(long(now));
    ASSERT_EQ(server.Lines().size(), mark + 1);
    EXPECT_EQ(server.Lines().back().bytes, "ping :" + token + "\r\n");
    EXPECT_EQ(client.NextLivenessCheckMs(), 60000) << "the silence's deadline; one PING at a time";

    const struct {
        const char* line;
        long long after; // milliseconds since the PING
        std::vector<long long> lags;
        bool shown;
    } answers[] = {
        {"PONG irc.example :other", 100, {}, true},
        {"PONG irc.example :", 150, {}, true},
        {"PONG irc.example :TOKEN", 250, {250}, false},
        {"PONG irc.example :TOKEN", 400, {250}, true}, // answered already
    };
    for (const auto& a : answers) {
        std::string line = a.line;
        if (const std::size_t at = line.find("TOKEN"); at != std::string::npos)
            line.replace(at, 5, token);
        SCOPED_TRACE(line);
        ms = 5000 + a.after;
        const std::size_t shownBefore = session.Count(Delivery::RawLine);
        server.Send(":irc.example " + line + "\r\n");
        EXPECT_EQ(session.lags, a.lags);
        EXPECT_EQ(session.Count(Delivery::RawLine), shownBefore + (a.shown ? 1 : 0));
    }

    now += 30;
    client.CheckLiveness();
    EXPECT_EQ(server.Lines().size(), mark + 1);
    EXPECT_EQ(client.NextLivenessCheckMs(), 30000) << "a minute after the last PING";
    now += 30;
    client.CheckLiveness();
    EXPECT_EQ(server.Lines().back().bytes, "ping :" + std::to_string(long(now)) + "\r\n");
}

// The network's name comes from the 005 NETWORK= token, when it is one to show; each connection
// learns its own, and says whether it was asked for TLS.
TEST_F(ClientStates, TheNetworkNameIsTakenFromTheSupportReply) {
    const struct {
        std::string token;
        std::string name;
    } cases[] = {
        {"NETWORK=Libera.Chat", "Libera.Chat"},
        // Read as every name is: on this JIS connection a UTF-8 one says what it came in.
        {"NETWORK=日本語ネット", "日本語ネット (UTF-8)"},
        {"NETWORK=" + std::string(CIrcClient::kMaxNetworkNameBytes, 'n'),
         std::string(CIrcClient::kMaxNetworkNameBytes, 'n')},
        {"NETWORK=" + std::string(CIrcClient::kMaxNetworkNameBytes + 1, 'n'), ""},
        {"NETWORK=Bad\x02Name", ""},
        {"NETWORKS=Other", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        client.SetTls(c.name.empty());
        ConnectFully();
        EXPECT_EQ(client.IsLinkTls(), c.name.empty());
        EXPECT_EQ(client.NetworkName(), "");
        server.Send(":irc.example 005 me CHANTYPES=# " + c.token + " :are supported\r\n");
        EXPECT_EQ(client.NetworkName(), c.name);
        client.Disconnect("");
    }
}

// The user may be typing a new nick after a refusal: each NICK we send while registering gives
// the welcome the full deadline again, and the check wakes for it.
TEST_F(ClientStates, ANickTriedWhileRegisteringMovesTheRegistrationDeadline) {
    const std::time_t start = now;
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(server.Accept());
    now = start + 10;
    server.Send(":irc.example 433 * me :Nickname is already in use\r\n");
    now = start + 80;
    client.ChangeNick("me_");
    now = start + 90;
    client.CheckLiveness();
    EXPECT_EQ(client.GetState(), ClientState::Registering) << "past the first deadline";
    EXPECT_EQ(client.NextLivenessCheckMs(), 40000) << "the quiet spell's, before the new one";
    now = start + 169;
    client.CheckLiveness();
    EXPECT_EQ(client.GetState(), ClientState::Registering);
    EXPECT_EQ(client.NextLivenessCheckMs(), 1000);
    now = start + 170;
    client.CheckLiveness();
    EXPECT_EQ(client.GetState(), ClientState::Idle);
    ASSERT_NE(session.Last(Delivery::Connection), nullptr);
    EXPECT_EQ(session.Last(Delivery::Connection)->connection.number, kErrorNoRegistration);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Liveness,
    ::testing::Values(
        LivenessCase{"SilentAfterRegistration",
                     Start::Registered,
                     {{119, ""}, {120, ""}, {121, ""}, {179, ""}, {180, ""}},
                     // The lag PING, due since 60, has asked already: the silence after it
                     // starts the deadline without a second one.
                     {"ping :1119\r\n"},
                     ClientState::Idle,
                     kErrorServerSilent},
        LivenessCase{"AnswersThePingInTime",
                     Start::Registered,
                     {{120, ""},
                      {150, ":irc.example PONG irc.example :1120\r\n"},
                      {180, ""},
                      {269, ""},
                      {270, ""},
                      {329, ""}},
                     // The lag PING a minute after the answered one stays unanswered.
                     {"ping :1120\r\n", "ping :1180\r\n"},
                     ClientState::Connected,
                     0},
        // Any line shows the server is there, an answer to our PING or not.
        LivenessCase{"AnyLineWillDo",
                     Start::Registered,
                     {{120, ""}, {179, ":bob!u@h PRIVMSG #x :hi\r\n"}, {200, ""}},
                     {"ping :1120\r\n"},
                     ClientState::Connected,
                     0},
        // A busy link still gets its lag PING; one at a time, however long it goes unanswered.
        LivenessCase{"KeepsTalking",
                     Start::Registered,
                     Talking(110, 1000),
                     {"ping :1060\r\n"},
                     ClientState::Connected,
                     0},
        // The pause before the user line is a timer, and no event loop runs here: only the
        // nick line went out, before the script.
        LivenessCase{"NoFirstLine",
                     Start::Accepted,
                     {{30, ""}, {59, ""}, {60, ""}},
                     {},
                     ClientState::Idle,
                     kErrorNoFirstLine},
        LivenessCase{"ConnectNeverCompletes",
                     Start::Pending,
                     {{59, ""}, {60, ""}},
                     {},
                     ClientState::Idle,
                     kErrorNoFirstLine},
        // Registering has its first line: from there the quiet spell counts, and the welcome
        // must come within the registration deadline.
        LivenessCase{"FirstLineJustInTime",
                     Start::Accepted,
                     {{59, ":irc.example NOTICE * :*** Looking up your hostname\r\n"},
                      {60, ""},
                      {80, ":irc.example 001 me :Welcome\r\n"},
                      {199, ""},
                      {200, ""}},
                     {"ping :1200\r\n"},
                     ClientState::Registering,
                     0},
        // A server that keeps talking but never welcomes us is given up on 90 s after the
        // connect, as a lost connection.
        LivenessCase{"NeverWelcomed",
                     Start::Accepted,
                     {{0, ":irc.example NOTICE * :*** Looking up your hostname\r\n"},
                      {30, ":irc.example NOTICE * :*** Checking ident\r\n"},
                      {60, ":irc.example NOTICE * :*** Still checking\r\n"},
                      {89, ":irc.example NOTICE * :*** Still checking\r\n"},
                      {90, ""}},
                     {},
                     ClientState::Idle,
                     kErrorNoRegistration}),
    [](const ::testing::TestParamInfo<LivenessCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
