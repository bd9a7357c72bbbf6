// The protocol client against a scripted server on loopback, and its dispatch of received lines.
#include "irc/IrcClient.h"

#include "platform/ComponentLoader.h"
#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/IconvOracle.h"
#include "support/RecordingSession.h"
#include "support/StalledPeer.h"

#include "ZephtalVersion.h"

#include <QAbstractSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using testsupport::Delivery;
using testsupport::FakeIrcServer;
using testsupport::RecordingConversation;
using testsupport::RecordingSession;
using testsupport::RunFor;
using testsupport::WaitUntil;

namespace {

std::string Jis(const std::string& utf8) {
    return testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8).value_or("<iconv failed>");
}

class IrcClientTest : public ::testing::Test {
protected:
    // CAP LS, NICK and USER.
    static constexpr std::size_t kRegistrationLines = 3;

    void SetUp() override {
        client = std::make_unique<CIrcClient>(&session, &session);
        // The pacing has tests of its own; here every line goes as soon as it can.
        client->SetPacing({5, 0});
    }

    // Connects to the fake server and waits until the CAP, nick and user lines arrived.
    void ConnectAndRegister() {
        client->SetServer("127.0.0.1", server.Port());
        client->SetUser("user", "me");
        client->SetRegistrationPause(0);
        ASSERT_TRUE(client->Connect());
        ASSERT_TRUE(server.WaitForLines(kRegistrationLines));
    }

    // Everything the server received after registration.
    std::vector<std::string> LinesAfterRegistration() const {
        std::vector<std::string> lines;
        for (std::size_t i = kRegistrationLines; i < server.Lines().size(); ++i)
            lines.push_back(server.Lines()[i].bytes);
        return lines;
    }

    void Feed(const std::string& line) { client->ProcessLine(line); }

    RecordingSession session;
    FakeIrcServer server;
    std::unique_ptr<CIrcClient> client;
};

// ---- Connection -----------------------------------------------------------------------------

TEST_F(IrcClientTest, RegistersWithNickThenUserAfterAPause) {
    client->SetServer("127.0.0.1", server.Port());
    client->SetUser("user", "me");
    ASSERT_TRUE(client->Connect());
    EXPECT_TRUE(client->IsConnecting());
    EXPECT_FALSE(client->Connect()) << "a second connect while connecting";
    ASSERT_TRUE(server.WaitForLines(3, 5000));

    ASSERT_GE(session.deliveries.size(), 1u);
    EXPECT_EQ(session.deliveries[0].where, Delivery::Event);
    EXPECT_EQ(session.deliveries[0].record.type, msgConnect);
    // CAP LS first: a server that knows it holds registration until we are done with it.
    EXPECT_EQ(server.Lines()[0].bytes, "CAP LS 302\r\n");
    EXPECT_EQ(server.Lines()[1].bytes, "nick me\r\n");
    EXPECT_EQ(server.Lines()[2].bytes, "user user * * :user user\r\n");
    // Both times are when the server read the line; the nick line is read at once.
    EXPECT_GE(server.Lines()[2].atMs - server.Lines()[1].atMs,
              CIrcClient::kRegistrationPauseMs - 10);

    server.Send(":irc.example 001 me :Welcome\r\n");
    ASSERT_TRUE(WaitUntil([&] { return session.Count(Delivery::Reply) == 1; }));
    EXPECT_FALSE(client->IsConnecting()) << "the first line ends connecting";
    EXPECT_FALSE(client->IsConnected());
    server.Send(":irc.example 376 me :End of MOTD\r\n");
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }));
    EXPECT_FALSE(client->Connect()) << "a connect while connected";
}

// A connect before the first connection finished registering replaces it: the old server's
// lines no longer reach the session.
TEST_F(IrcClientTest, ConnectDuringRegistrationDropsTheUnfinishedConnection) {
    ConnectAndRegister();
    ASSERT_TRUE(server.SendAndSync(":irc.example 001 me :Welcome\r\n"));
    ASSERT_FALSE(client->IsConnecting() || client->IsConnected());

    FakeIrcServer second;
    client->SetServer("127.0.0.1", second.Port());
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(second.WaitForLines(2));
    const std::size_t before = session.deliveries.size();
    server.Send(":irc.example NOTICE me :stale\r\n");
    ASSERT_TRUE(second.SendAndSync(":irc2.example NOTICE me :fresh\r\n"));
    RunFor(100);
    std::vector<std::string> texts;
    for (std::size_t i = before; i < session.deliveries.size(); ++i)
        texts.push_back(session.deliveries[i].record.text);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "stale"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "fresh"), 1);
}

// The send encoding belongs to a connection: one chosen while connected (a connect that is then
// refused) waits for the next connection.
TEST_F(IrcClientTest, TheSendEncodingIsTakenWhenAConnectionStarts) {
    // ① is no JIS X 0208 character: JIS carries the geta in its place.
    const std::string text = "あ①";
    const std::string jis = "privmsg #a :\x1b$B\x24\x22\x22\x2e\x1b(B\r\n";
    const std::string utf8 = "privmsg #a :あ①\r\n";
    // What a server received after registration, without the answers to the sync PINGs.
    const auto said = [](const FakeIrcServer& s) {
        std::vector<std::string> lines;
        for (std::size_t i = kRegistrationLines; i < s.Lines().size(); ++i)
            if (s.Lines()[i].bytes.rfind("pong ", 0) != 0)
                lines.push_back(s.Lines()[i].bytes);
        return lines;
    };

    client->SetSendEncoding(zephtal::WireEncoding::Utf8);
    ConnectAndRegister();
    ASSERT_TRUE(server.SendAndSync(":irc.example 376 me :End of MOTD\r\n"));
    ASSERT_TRUE(client->IsConnected());
    client->SendMessage("#a", text);
    client->SetSendEncoding(zephtal::WireEncoding::Jis);
    EXPECT_FALSE(client->Connect());
    client->SendMessage("#a", text);
    ASSERT_TRUE(server.WaitForLines(6));
    EXPECT_EQ(said(server), (std::vector<std::string>{utf8, utf8}));

    // A new connection takes the encoding chosen last.
    FakeIrcServer second;
    client->Disconnect("");
    client->SetServer("127.0.0.1", second.Port());
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(second.WaitForLines(3));
    ASSERT_TRUE(second.SendAndSync(":irc.example 376 me :End of MOTD\r\n"));
    client->SendMessage("#a", text);
    ASSERT_TRUE(second.WaitForLines(5));
    EXPECT_EQ(said(second), std::vector<std::string>{jis});
}

TEST_F(IrcClientTest, ServerPasswordGoesFirst) {
    client->SetServer("127.0.0.1", server.Port(), "s3cret");
    client->SetUser("user", "me");
    client->SetRegistrationPause(0);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(server.WaitForLines(4));
    EXPECT_EQ(server.Lines()[0].bytes, "pass s3cret\r\n");
    EXPECT_EQ(server.Lines()[1].bytes, "CAP LS 302\r\n");
    EXPECT_EQ(server.Lines()[2].bytes, "nick me\r\n");
    EXPECT_EQ(server.Lines()[3].bytes, "user user * * :user user\r\n");
}

TEST_F(IrcClientTest, LinesAreFramedAcrossAndWithinReads) {
    ConnectAndRegister();
    server.Send(":irc.example 001 me :Wel");
    RunFor(150);
    EXPECT_EQ(session.Count(Delivery::Reply), 0u) << "no line before its LF";
    server.Send("come\r\n:irc.example 002 me :two\r\n:irc.example 003 me :thr");
    ASSERT_TRUE(WaitUntil([&] { return session.Count(Delivery::Reply) == 2; }));
    RunFor(50);
    ASSERT_EQ(session.Count(Delivery::Reply), 2u);
    EXPECT_EQ(session.deliveries[1].record.text, "Welcome");
    EXPECT_EQ(session.deliveries[2].record.text, "two");
}

TEST_F(IrcClientTest, UnterminatedFloodIsDroppedUpToItsLineEnd) {
    ConnectAndRegister();
    server.Send(std::string(300 * 1024, 'x'));
    server.Send("still the same line\r\n:irc.example 001 me :after\r\n");
    ASSERT_TRUE(WaitUntil([&] { return session.Count(Delivery::Reply) == 1; }));
    RunFor(50);
    EXPECT_EQ(session.Last(Delivery::Reply)->record.text, "after");
    EXPECT_EQ(session.Count(Delivery::RawLine), 0u);
    EXPECT_EQ(session.Count(Delivery::Event), 1u); // only the connect
}

// A line the server does not relay with our prefix (here AWAY) is held to 511 bytes alone.
TEST_F(IrcClientTest, SentLinesMustFitIn511Bytes) {
    ConnectAndRegister();
    const std::string head = "away :";
    const std::string fits = head + std::string(511 - head.size() - 2, 'a') + "\r\n";
    const std::string tooLong = head + std::string(512 - head.size() - 2, 'b') + "\r\n";
    // Short in Shift_JIS, but the escapes of JIS push it over.
    std::string japanese = head;
    for (int i = 0; i < 124; ++i)
        japanese += std::string("あ") + "a";
    japanese += "\r\n";
    ASSERT_LT(japanese.size(), 511u);

    EXPECT_EQ(client->SendRaw(fits), 511);
    EXPECT_EQ(client->SendRaw(tooLong), 0);
    EXPECT_EQ(client->SendRaw(japanese), 0);
    EXPECT_EQ(client->SendRaw("privmsg #x :end\r\n"), 17);
    ASSERT_TRUE(server.WaitForLines(kRegistrationLines + 2));
    EXPECT_EQ(LinesAfterRegistration(), (std::vector<std::string>{fits, "privmsg #x :end\r\n"}));
}

// What the server showed of our prefix sets the room of our lines: 512 bytes less
// ":nick!user@host ", a nick of 2 here; before it showed any, USERLEN and HOSTLEN (10 and 63
// unless its 005 says otherwise) with the ident mark stand in.
TEST_F(IrcClientTest, OwnPrefixAsTheServerShowsItSetsTheRoom) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::size_t room;
    };
    const Case cases[] = {
        {"WorstCase", {}, 512 - (1 + 2 + 1 + 11 + 1 + 63 + 1)},
        {"WorstCaseFrom005",
         {":irc.example 005 me USERLEN=5 HOSTLEN=20 :are supported\r\n"},
         512 - (1 + 2 + 1 + 6 + 1 + 20 + 1)},
        {"OwnJoinEcho",
         {":me!~user@host.example JOIN :#x\r\n"},
         512 - (1 + 2 + 1 + 5 + 1 + 12 + 1)},
        {"AnotherMembersJoin", {":bob!~b@h JOIN :#x\r\n"}, 512 - (1 + 2 + 1 + 11 + 1 + 63 + 1)},
        {"DisplayedHost",
         {":irc.example 396 me cloak.example :is now your displayed host\r\n"},
         512 - (1 + 2 + 1 + 11 + 1 + 13 + 1)},
        {"DisplayedHostAfterJoin",
         {":me!~user@host.example JOIN :#x\r\n",
          ":irc.example 396 me c.example :is now your displayed host\r\n"},
         512 - (1 + 2 + 1 + 5 + 1 + 9 + 1)},
        {"WhoReplyAboutUs",
         {":irc.example 352 me #x ~u h.example irc.example me H :0 Real Name\r\n"},
         512 - (1 + 2 + 1 + 2 + 1 + 9 + 1)},
        {"WhoReplyAboutAnother",
         {":irc.example 352 me #x ~u h.example irc.example bob H :0 Bob\r\n"},
         512 - (1 + 2 + 1 + 11 + 1 + 63 + 1)},
        // The nick part follows our change of nick.
        {"OwnNickChange",
         {":me!~user@host.example JOIN :#x\r\n", ":me!~user@host.example NICK :longernick\r\n"},
         512 - (1 + 10 + 1 + 5 + 1 + 12 + 1)},
        {"HostileHost",
         {":me!~user@" + std::string(400, 'h') + " JOIN :#x\r\n"},
         512 - (1 + 2 + 1 + 11 + 1 + 63 + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client = std::make_unique<CIrcClient>(&session, &session);
        client->SetUser("user", "me");
        Feed(":irc.example 001 me :Welcome\r\n");
        for (const std::string& line : c.lines)
            Feed(line);
        EXPECT_EQ(client->RelayLimits(msgPrivmsg).line, c.room);
    }

    // Each connection learns its own.
    Feed(":me!~user@host.example JOIN :#x\r\n");
    ASSERT_TRUE(client->LineBudget().IsKnown());
    client->SetServer("127.0.0.1", server.Port());
    ASSERT_TRUE(client->Connect());
    EXPECT_FALSE(client->LineBudget().IsKnown());
}

// Reasons and topics cannot be split: each is cut at a character end to what the server relays,
// and to its own 005 limit; a typed PRIVMSG is split like a message, a typed QUIT cut.
TEST_F(IrcClientTest, TopicsAndReasonsAreCutToFit) {
    ConnectAndRegister();
    Feed(":irc.example 005 me TOPICLEN=100 KICKLEN=120 :are supported\r\n");
    Feed(":me!~user@host.example JOIN :#x\r\n");
    RecordingConversation channel(&session, "#x");
    client->RegisterChannel(&channel);
    const std::size_t room = 512 - (1 + 2 + 1 + 5 + 1 + 12 + 1);
    std::string japanese;
    for (int i = 0; i < 300; ++i)
        japanese += "語";
    const std::string text = std::string(japanese);
    // A typed message is split as ours are; each piece within the room.
    const std::size_t first = server.Lines().size();
    EXPECT_GT(client->SendRaw("PRIVMSG #x :" + text + "\r\n"), 0);
    ASSERT_TRUE(server.WaitForLines(first + 2));
    std::string joined;
    for (std::size_t i = first; i < server.Lines().size(); ++i) {
        const std::string& wire = server.Lines()[i].bytes;
        EXPECT_LE(wire.size(), room);
        joined += testsupport::Iconv("UTF-8", "ISO-2022-JP", wire.substr(12, wire.size() - 14))
                      .value_or("?");
    }
    EXPECT_EQ(joined, japanese);

    struct Case {
        const char* name;
        std::function<void()> send;
        std::string head; // of the line that goes out
        std::size_t line, textLimit;
    };
    const Case cases[] = {
        {"Topic", [&] { client->SetTopic("#x", text); }, "topic #x :", room, 100},
        {"Kick", [&] { client->Kick("#x", "bob", text); }, "kick #x bob :", room, 120},
        {"Part", [&] { client->Part("#x", text); }, "part #x :", room, 120},
        {"TypedPart", [&] { client->SendRaw("PART #x :" + text + "\r\n"); }, "PART #x :", room,
         120},
        {"TypedQuit", [&] { client->SendRaw("QUIT :" + text + "\r\n"); }, "QUIT :", room - 6, 114},
        // Last: it ends the connection.
        {"Disconnect", [&] { client->Disconnect(text); }, "quit :", room - 6, 114},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.Lines().size();
        c.send();
        ASSERT_TRUE(server.WaitForLines(before + 1));
        RunFor(20);
        ASSERT_EQ(server.Lines().size(), before + 1);
        const std::string& wire = server.Lines()[before].bytes;
        EXPECT_LE(wire.size(), c.line);
        ASSERT_EQ(wire.substr(0, c.head.size()), c.head);
        const std::string reason = wire.substr(c.head.size(), wire.size() - c.head.size() - 2);
        EXPECT_LE(reason.size(), c.textLimit);
        // Cut between characters, the JIS run closed, and no shorter than it had to be.
        const std::optional<std::string> read = testsupport::Iconv("UTF-8", "ISO-2022-JP", reason);
        ASSERT_TRUE(read);
        EXPECT_EQ(reason.substr(reason.size() - 3), "\x1b(B");
        EXPECT_EQ(japanese.substr(0, read->size()), *read);
        EXPECT_GT(Jis(*read + "語").size(), c.textLimit);
    }
}

TEST_F(IrcClientTest, NothingCanSmuggleASecondCommandOntoTheWire) {
    ConnectAndRegister();
    RecordingConversation channel(&session, "#x");
    client->RegisterChannel(&channel);
    for (const std::string& bad :
         {std::string("privmsg #x :a\r\nquit :x\r\n"), std::string("privmsg #x :a\rquit\r\n"),
          std::string("privmsg #x :a\0quit\r\n", 20), std::string("privmsg #x :no line end")})
        EXPECT_EQ(client->SendRaw(bad), 0);
    EXPECT_EQ(client->SendMessage("#x", "hi\r\nQUIT :gone"), 0);
    EXPECT_EQ(client->SendMessage("#x", std::string("こんにちは")),
              int(Jis("privmsg #x :こんにちは\r\n").size()));
    ASSERT_TRUE(server.WaitForLines(kRegistrationLines + 1));
    RunFor(50);
    EXPECT_EQ(LinesAfterRegistration(),
              (std::vector<std::string>{Jis("privmsg #x :こんにちは\r\n")}));
}

TEST_F(IrcClientTest, AnswersPingAndCtcpQueries) {
    ConnectAndRegister();
    server.Send("PING :srv1\r\n");
    server.Send(":a!b@c.example PRIVMSG me :\x01VERSION\x01\r\n");
    server.Send(":a!b@c.example PRIVMSG me :\x01PING 1700000000\x01\r\n");
    server.Send(":a!b@c.example PRIVMSG #x :\x01USERINFO\x01\r\n");
    ASSERT_TRUE(server.WaitForLines(kRegistrationLines + 4));
    EXPECT_EQ(LinesAfterRegistration(),
              (std::vector<std::string>{
                  "pong srv1\r\n",
                  "notice a :\x01VERSION " + std::string(zephtal::version::kCtcpVersionReply) +
                      "\x01\r\n",
                  "notice a :\x01PING 1700000000\x01\r\n",
                  Jis("notice a :\x01USERINFO 設定されていません。\x01\r\n"),
              }));
    // The queries are shown; the PING is not.
    ASSERT_EQ(session.Count(Delivery::Event), 4u);
    EXPECT_EQ(session.deliveries[1].record.type, msgCtcpVersion);
    EXPECT_EQ(session.deliveries[2].record.type, msgCtcpPing);
    EXPECT_EQ(session.deliveries[3].record.type, msgCtcpUserinfo);
}

// A server that stops reading and then floods us with CTCP queries and a PING: no answer joins
// the lines queued in the socket, and the PONG overtakes them on the wire, whole.
TEST_F(IrcClientTest, ThePongOvertakesQueuedLinesAndNoAnswerJoinsThem) {
    testsupport::StalledPeer peer;
    CIrcClient irc(&session, &session);
    irc.SetServer("127.0.0.1", peer.Port());
    irc.SetUser("user", "me");
    irc.SetRegistrationPause(0);
    irc.SetPacing({5, 0});
    ASSERT_TRUE(irc.Connect());
    ASSERT_TRUE(peer.Accept());
    peer.Send(":irc.example 001 me :Welcome\r\n");
    ASSERT_TRUE(WaitUntil([&] { return session.Count(Delivery::Reply) == 1; }));

    // Lines until the client refuses more: the socket keeps what the peer has not taken, the
    // scheduler the rest, up to its bound.
    std::vector<std::string> bulk;
    for (;;) {
        std::string line = "privmsg #x :" + std::to_string(1000000 + bulk.size()) + " ";
        line.resize(430 - 2, 'b');
        line += "\r\n";
        if (irc.SendRaw(line) == 0) {
            ASSERT_EQ(irc.LastSendRefusal(), SendRefusal::QueueFull);
            break;
        }
        bulk.push_back(line);
        ASSERT_LT(bulk.size(), 100000u) << "the socket never refused";
    }
    std::string queries;
    for (int i = 0; i < 100; ++i)
        queries += ":bob!u@h PRIVMSG me :\x01VERSION\x01\r\n";
    peer.Send(queries + "PING :irc.example\r\n");
    ASSERT_TRUE(WaitUntil([&] {
        return std::count_if(session.deliveries.begin(), session.deliveries.end(),
                             [](const Delivery& d) { return d.record.type == msgCtcpVersion; }) ==
               100;
    }));

    const std::string cap = "CAP LS 302\r\n", nick = "nick me\r\n",
                      user = "user user * * :user user\r\n", pong = "pong irc.example\r\n";
    std::size_t total = cap.size() + nick.size() + user.size() + pong.size();
    for (const std::string& line : bulk)
        total += line.size();
    ASSERT_TRUE(peer.ReadAll(total)) << peer.received.size() << " of " << total;
    RunFor(50);
    peer.ReadAll(0); // and anything that came after
    std::vector<std::string> ours, bulkReceived;
    std::size_t pongAt = 0;
    for (const std::string& line : peer.Lines()) {
        if (line == pong)
            pongAt = bulkReceived.size();
        if (line == cap || line == nick || line == user || line == pong)
            ours.push_back(line);
        else
            bulkReceived.push_back(line);
    }
    EXPECT_EQ(ours.size(), 4u) << "no answer, nothing garbled";
    EXPECT_EQ(bulkReceived, bulk);
    EXPECT_GE(bulk.size() - pongAt, 2000u) << "the queued lines come after the PONG";
}

TEST_F(IrcClientTest, ServerClosingOrResetting) {
    struct Case {
        const char* name;
        bool reset;
        std::size_t errors, disconnects;
    };
    for (const Case& c : {Case{"orderly close", false, 0, 1}, Case{"reset", true, 1, 0}}) {
        SCOPED_TRACE(c.name);
        RecordingSession fresh;
        FakeIrcServer peer;
        CIrcClient irc(&fresh, &fresh);
        irc.SetServer("127.0.0.1", peer.Port());
        irc.SetUser("user", "me");
        irc.SetRegistrationPause(0);
        ASSERT_TRUE(irc.Connect());
        ASSERT_TRUE(peer.WaitForLines(2));
        c.reset ? peer.Reset() : peer.Close();
        ASSERT_TRUE(WaitUntil([&] { return fresh.deliveries.size() == 2; }));
        RunFor(50);
        EXPECT_EQ(fresh.Count(Delivery::Connection), c.errors);
        EXPECT_EQ(fresh.Count(Delivery::Error), 0u) << "no server numeric stands for it";
        EXPECT_EQ(fresh.Count(Delivery::Event), 1 + c.disconnects);
        if (c.reset) {
            const ConnectionError& e = fresh.Last(Delivery::Connection)->connection;
            EXPECT_EQ(e.kind, ConnectionError::Kind::Lost);
            EXPECT_EQ(e.number, 1001);
            EXPECT_EQ(e.text, std::string("接続がリモート側からリセットされました。"));
        } else {
            EXPECT_EQ(fresh.Last(Delivery::Event)->record.type, msgDisconnect);
        }
        EXPECT_FALSE(irc.IsConnecting() || irc.IsConnected() || irc.IsClosing());
        EXPECT_EQ(irc.SendRaw("privmsg #x :late\r\n"), -1);
    }
}

TEST_F(IrcClientTest, ConnectFailuresAreReportedInJapaneseAndLeaveTheClientIdle) {
    struct Case {
        const char* name;
        std::string host;
        quint16 port;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"refused", "127.0.0.1", testsupport::FreeLoopbackPort(), 10061,
         std::string("接続を試みましたが、リジェクト(拒否)されました。")},
        {"unresolvable", "no-such-host.invalid", 6667, 11001,
         std::string("ホストが見つかりません。ホスト名を確かめてください。")},
        {"bad port", "127.0.0.1", 0, 10022, std::string("ホスト アドレスが無効です。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSession fresh;
        CIrcClient irc(&fresh, &fresh);
        irc.SetServer(c.host, c.port);
        irc.SetUser("user", "me");
        irc.Connect(); // may fail at once or later; either way one error record comes
        ASSERT_TRUE(WaitUntil([&] { return fresh.Count(Delivery::Connection) == 1; }, 15000));
        RunFor(50);
        ASSERT_EQ(fresh.deliveries.size(), 1u);
        const ConnectionError& e = fresh.deliveries[0].connection;
        EXPECT_EQ(e.kind, ConnectionError::Kind::ConnectFailed);
        EXPECT_EQ(e.number, c.error);
        EXPECT_EQ(e.text, c.text);
        EXPECT_FALSE(irc.IsConnecting() || irc.IsConnected());
    }
    // And a client that failed can connect again straight away.
    client->SetServer("127.0.0.1", testsupport::FreeLoopbackPort());
    client->SetUser("user", "me");
    client->Connect();
    ASSERT_TRUE(WaitUntil([&] { return session.Count(Delivery::Connection) == 1; }));
    client->SetServer("127.0.0.1", server.Port());
    EXPECT_TRUE(client->Connect());
    EXPECT_TRUE(server.WaitForLines(1));
}

TEST_F(IrcClientTest, ConverterFailureShowsItsCodeAndDropsOnlyTheLine) {
    QTemporaryDir noModules;
    CComponentLoader broken({noModules.path().toStdString()});
    CIrcClient irc(&session, &session, broken);
    irc.SetServer("127.0.0.1", server.Port());
    irc.SetUser("user", "me");
    irc.SetRegistrationPause(0);
    ASSERT_TRUE(irc.Connect());
    // ASCII and UTF-8 need no converter: registration goes out, and UTF-8 reads.
    ASSERT_TRUE(server.WaitForLines(3));
    server.Send(":irc.example 001 me :Welcome\r\n" + Jis(":bob!u@h PRIVMSG me :こんにちは\r\n") +
                ":bob!u@h PRIVMSG me :こんばんは\r\n:irc.example 376 me :End of MOTD\r\n");
    ASSERT_TRUE(WaitUntil([&] { return irc.IsConnected(); }));
    ASSERT_EQ(session.alerts.size(), 1u);
    EXPECT_EQ(session.alerts[0], "Error: 0x80040154 ");
    EXPECT_EQ(session.Count(Delivery::Reply), 2u);
    // The connect and the UTF-8 message; the JIS one is dropped.
    ASSERT_EQ(session.Count(Delivery::Event), 2u);
    EXPECT_EQ(session.Last(Delivery::Event)->record.text, "こんばんは");
    // What goes out in JIS needs the converter: refused and told; ASCII still goes.
    EXPECT_EQ(irc.SendRaw("privmsg #x :日本\r\n"), 0);
    EXPECT_EQ(session.alerts.size(), 2u);
    EXPECT_GT(irc.SendRaw("privmsg #x :x\r\n"), 0);
    ASSERT_TRUE(server.WaitForLines(4));
    EXPECT_EQ(server.Lines().back().bytes, "privmsg #x :x\r\n");
}

TEST_F(IrcClientTest, DisconnectSendsQuitAndEndsTheConnection) {
    struct Case {
        std::string reason, line;
    };
    for (const Case& c : {Case{"bye now", "quit :bye now\r\n"}, Case{"", "quit \r\n"}}) {
        RecordingSession fresh;
        FakeIrcServer peer;
        CIrcClient irc(&fresh, &fresh);
        irc.SetServer("127.0.0.1", peer.Port());
        irc.SetUser("user", "me");
        irc.SetRegistrationPause(0);
        ASSERT_TRUE(irc.Connect());
        ASSERT_TRUE(peer.WaitForLines(3));
        EXPECT_TRUE(irc.Disconnect(c.reason));
        ASSERT_TRUE(peer.WaitForLines(4));
        EXPECT_EQ(peer.Lines()[3].bytes, c.line);
        EXPECT_EQ(fresh.Last(Delivery::Event)->record.type, msgDisconnect);
        EXPECT_FALSE(irc.IsConnecting() || irc.IsConnected() || irc.IsClosing());
        EXPECT_EQ(irc.SendRaw("privmsg #x :late\r\n"), -1);
    }
}

TEST_F(IrcClientTest, RegistrationStopsWhenTheConnectionEndsFirst) {
    client->SetServer("127.0.0.1", server.Port());
    client->SetUser("user", "me");
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(server.WaitForLines(1));
    client->Disconnect();
    RunFor(CIrcClient::kRegistrationPauseMs + 200);
    for (const auto& line : server.Lines())
        EXPECT_NE(line.bytes.rfind("user", 0), 0u) << "user line after disconnect";
}

// ---- Commands -----------------------------------------------------------------------------

TEST_F(IrcClientTest, CommandLines) {
    ConnectAndRegister();
    RecordingConversation active(&session, "#Open");
    RecordingConversation inactive(&session, "#idle", false);
    client->RegisterChannel(&active);
    client->RegisterChannel(&inactive);

    client->Whois("bob");
    client->CtcpVersion("bob");
    client->CtcpUserinfo("bob");
    client->SetMode("#Open", "bob", "+o");
    client->SetTopic("#Open", std::string("話題"));
    client->SetTopic("#Open", "");
    client->Kick("#Open", "bob", "");
    client->Kick("#Open", "bob", "spam");
    EXPECT_FALSE(client->Join("#OPEN"));
    EXPECT_EQ(client->GetLastErrorText(), std::string("そのチャンネルにはすでに入室しています。"));
    EXPECT_TRUE(client->Join("#idle"));
    EXPECT_FALSE(client->Part("#gone"));
    EXPECT_EQ(client->GetLastErrorText(), std::string("そのチャンネルには入室していません。"));
    EXPECT_TRUE(client->Part("#open"));
    client->ChangeNick("me2");
    EXPECT_EQ(client->GetNick(), "me2") << "before the server answers";

    const std::vector<std::string> expected = {
        "whois bob\r\n",
        "privmsg bob :\x01VERSION\x01\r\n",
        "privmsg bob :\x01USERINFO\x01\r\n",
        "mode #Open +o bob \r\n",
        Jis("topic #Open :話題\r\n"),
        "topic #Open\r\n",
        "kick #Open bob\r\n",
        "kick #Open bob :spam\r\n",
        "join #idle\r\n",
        "part #open\r\n",
        "nick me2\r\n",
    };
    ASSERT_TRUE(server.WaitForLines(kRegistrationLines + expected.size()));
    EXPECT_EQ(LinesAfterRegistration(), expected);
}

TEST_F(IrcClientTest, OwnMessagesAreShownUnlessTheSocketFailed) {
    // No connection: nothing written, nothing shown.
    EXPECT_EQ(client->SendMessage("#x", "lost"), -1);
    EXPECT_TRUE(session.deliveries.empty());

    ConnectAndRegister();
    const std::size_t before = session.deliveries.size();
    EXPECT_GT(client->SendMessage("#x", "hello"), 0);
    // Too long for one line: it goes out as two, and the user sees each.
    EXPECT_EQ(client->SendMessage("#x", std::string(600, 'z')),
              int(2 * std::string("privmsg #x :\r\n").size() + 600));
    ASSERT_EQ(session.deliveries.size(), before + 3);
    EXPECT_EQ(session.deliveries[before + 1].record.text +
                  session.deliveries[before + 2].record.text,
              std::string(600, 'z'));
    const CIrcMessage& shown = session.deliveries[before].record;
    EXPECT_EQ(shown.type, msgPrivmsg);
    EXPECT_EQ(shown.channel, "#x");
    EXPECT_EQ(shown.text, "hello");
    EXPECT_EQ(shown.nick, "me");
    EXPECT_EQ(shown.targetNick, "me");
}

// A text too long for one line goes out in as many lines as it takes: each within what the
// server can relay on the wire with its JIS escapes (the worst case for our prefix here, nick
// "me"), none splitting a character, each as full as the next character allows, together the
// whole text in order, and each shown as it was sent.
TEST_F(IrcClientTest, LongMessagesGoOutAsSeveralLinesThatFit) {
    ConnectAndRegister();
    const std::size_t limit = 512 - (1 + 2 + 1 + 11 + 1 + 63 + 1);
    ASSERT_EQ(client->RelayLimits(msgPrivmsg).line, limit);
    const auto repeat = [](const std::string& utf8, int n) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += utf8;
        return all;
    };
    const std::string head = "privmsg #x :";
    struct Case {
        const char* name;
        std::string utf8;
        std::size_t lines; // 0: as many as the check of fullness allows
    };
    const Case cases[] = {
        {"AsciiFillsOneLineExactly", std::string(limit - head.size() - 2, 'a'), 1},
        {"AsciiOneByteOver", std::string(limit - head.size() - 1, 'b'), 2},
        {"AsciiLong", repeat("The quick brown fox jumps over the lazy dog. ", 40), 0},
        // Trail bytes 0x5C in 表, ソ and 能; short enough in Shift_JIS for one line, not in JIS.
        {"JapaneseOnly", repeat("表示ソフトの能力を日本語で試す。", 16), 0},
        {"ScriptsSwitchingEveryCharacter", repeat("aあbいcう1漢 字", 60), 0},
        {"MixedRuns", repeat("IRC で「こんにちは」と言う！ OK? ＡＢＣ１２３ ", 25), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.deliveries.clear();
        const std::size_t linesBefore = server.Lines().size();
        const int written = client->SendMessage("#x", std::string(c.utf8));

        std::vector<std::string> echoes;
        for (const Delivery& d : session.deliveries)
            if (d.where == Delivery::Event && d.record.type == msgPrivmsg)
                echoes.push_back(d.record.text);
        EXPECT_EQ(echoes.size(), session.deliveries.size());
        if (c.lines != 0) {
            EXPECT_EQ(echoes.size(), c.lines);
        }
        ASSERT_TRUE(server.WaitForLines(linesBefore + echoes.size()));

        std::string sent, shown;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < echoes.size(); ++i) {
            const std::string& wire = server.Lines()[linesBefore + i].bytes;
            bytes += wire.size();
            EXPECT_LE(wire.size(), limit) << i;
            ASSERT_GE(wire.size(), head.size() + 2) << i;
            EXPECT_EQ(wire.substr(0, head.size()), head) << i;
            EXPECT_EQ(wire.substr(wire.size() - 2), "\r\n") << i;
            const std::optional<std::string> piece = testsupport::Iconv(
                "UTF-8", "ISO-2022-JP", wire.substr(head.size(), wire.size() - head.size() - 2));
            ASSERT_TRUE(piece) << "a piece that is not whole JIS text: " << i;
            EXPECT_EQ(std::string(*piece), echoes[i]) << "shown as sent: " << i;
            // Fullness: the next character would not have fitted.
            if (i + 1 < echoes.size()) {
                ASSERT_LT(sent.size() + piece->size(), c.utf8.size()) << i;
                const std::string rest = c.utf8.substr(sent.size() + piece->size());
                std::size_t width = 1;
                while (width < rest.size() &&
                       (static_cast<unsigned char>(rest[width]) & 0xC0) == 0x80)
                    ++width;
                EXPECT_GT(Jis(head + *piece + rest.substr(0, width) + "\r\n").size(), limit) << i;
            }
            sent += *piece;
            shown += echoes[i];
        }
        EXPECT_EQ(sent, c.utf8);
        EXPECT_EQ(shown, std::string(c.utf8));
        EXPECT_EQ(written, int(bytes));
        EXPECT_EQ(server.Lines().size(), linesBefore + echoes.size());
    }
}

// A line with no room for even one character of text cannot be sent in any number of pieces:
// nothing goes out and nothing is shown but the reason, and it ends at once.
TEST_F(IrcClientTest, AMessageWithNoRoomForTextIsDropped) {
    ConnectAndRegister();
    const std::string hugeName = "#" + std::string(505, 'n');
    const auto shown = [&] {
        std::size_t n = 0;
        for (const Delivery& d : session.deliveries)
            n += d.where == Delivery::Event && d.record.type == msgPrivmsg;
        return n;
    };
    EXPECT_EQ(client->SendMessage(hugeName, std::string(2000, 'x')), kSendNoRoom);
    EXPECT_EQ(shown(), 0u);
    ASSERT_EQ(session.Count(Delivery::Note), 1u);
    EXPECT_EQ(session.Last(Delivery::Note)->record.text,
              std::string("サーバが中継できる1行の長さに収まらないため、送信できませんでした。"));
    EXPECT_EQ(client->SendMessage("#x", "after"), int(std::string("privmsg #x :after\r\n").size()));
    EXPECT_EQ(shown(), 1u);
    ASSERT_TRUE(server.WaitForLines(kRegistrationLines + 1));
    EXPECT_EQ(LinesAfterRegistration(), (std::vector<std::string>{"privmsg #x :after\r\n"}));
}

// Only a 433 that answers a NICK of ours, however it was sent, marks the name in use; one the
// server sends of its own accord, or a second answer to the same request, does not.
TEST_F(IrcClientTest, OnlyA433AnsweringOurNickMarksItInUse) {
    ConnectAndRegister();
    const auto inUse = [&](const char* line) {
        Feed(line);
        return client->IsNickInUse();
    };
    EXPECT_TRUE(inUse(":irc.example 433 * me :Nickname is already in use\r\n"));
    ASSERT_EQ(session.Count(Delivery::Error), 1u);
    client->ChangeNick("other");
    EXPECT_FALSE(client->IsNickInUse()) << "cleared by the next change";
    Feed(":irc.example 001 other :Welcome\r\n");
    EXPECT_FALSE(inUse(":irc.example 433 other x :Nickname is already in use\r\n"));
    EXPECT_EQ(session.Count(Delivery::Error), 2u) << "still handed on, to be shown";
    ASSERT_GT(client->SendRaw("NICK typed\r\n"), 0);
    EXPECT_TRUE(inUse(":irc.example 433 other typed :Nickname is already in use\r\n"));
    EXPECT_FALSE(inUse(":irc.example 433 other typed :Nickname is already in use\r\n"));
    client->ChangeNick("again");
    Feed(":other!u@h NICK :again\r\n");
    EXPECT_FALSE(inUse(":irc.example 433 again y :Nickname is already in use\r\n"))
        << "the echo answered the change";
}

// The nick asked for is shown at once, but a refusal brings back the one the server gave;
// someone else with the refused name is not us, and our next accepted change, even one typed as
// a raw line, is known by its sender.
TEST_F(IrcClientTest, ARefusedNickChangeGoesBackToTheConfirmedNick) {
    ConnectAndRegister();
    const char* const refusals[] = {
        ":irc.example 432 me wanted :Erroneous nickname\r\n",
        ":irc.example 433 me wanted :Nickname is already in use\r\n",
        ":irc.example 436 me wanted :Nickname collision KILL\r\n",
        ":irc.example 437 me wanted :Nick/channel is temporarily unavailable\r\n",
    };
    for (const char* refusal : refusals) {
        SCOPED_TRACE(refusal);
        Feed(":irc.example 001 me :Welcome\r\n");
        client->ChangeNick("wanted");
        EXPECT_EQ(client->GetNick(), "wanted");
        Feed(":wanted!u@h NICK :elsewhere\r\n");
        EXPECT_EQ(client->GetNick(), "wanted") << "a change still pending is not confirmed";

        Feed(refusal);
        EXPECT_EQ(client->GetNick(), "me");
        session.deliveries.clear();
        Feed(":me!u@h JOIN :#x\r\n");
        ASSERT_EQ(session.deliveries.size(), 1u);
        EXPECT_EQ(session.deliveries[0].record.type, msgOpenChannel) << "our own join";
        EXPECT_GE(client->SendMessage("#x", "hi"), 0);
        EXPECT_EQ(session.Last(Delivery::Event)->record.nick, "me") << "our own line";

        Feed(":wanted!u@h NICK :other\r\n");
        EXPECT_EQ(client->GetNick(), "me");
        EXPECT_GT(client->SendRaw("nick typed\r\n"), 0);
        EXPECT_EQ(client->GetNick(), "me") << "a raw line is not a change until the echo";
        Feed(":me!u@h NICK :typed\r\n");
        EXPECT_EQ(client->GetNick(), "typed");
        session.deliveries.clear();
        Feed(":typed!u@h JOIN :#y\r\n");
        ASSERT_EQ(session.deliveries.size(), 1u);
        EXPECT_EQ(session.deliveries[0].record.type, msgOpenChannel);

        // The confirmed nick moved with the echo: a refusal now goes back to it.
        client->ChangeNick("wanted");
        Feed(refusal);
        EXPECT_EQ(client->GetNick(), "typed");
    }
}

// Before the welcome there is nothing confirmed: a refusal leaves the name asked for, and the
// user is asked for another as before.
TEST_F(IrcClientTest, ARefusalBeforeTheWelcomeKeepsTheRequestedNick) {
    ConnectAndRegister();
    Feed(":irc.example 433 * me :Nickname is already in use\r\n");
    EXPECT_EQ(client->GetNick(), "me");
    EXPECT_TRUE(client->IsNickInUse());
    EXPECT_EQ(session.Last(Delivery::Error)->record.errorCode, 433);
    client->ChangeNick("me_");
    Feed(":irc.example 433 * me_ :Nickname is already in use\r\n");
    EXPECT_EQ(client->GetNick(), "me_");
}

// What the server names us by is taken only when it could be a nick.
TEST_F(IrcClientTest, ImplausibleOwnNicksFromTheServerAreIgnored) {
    ConnectAndRegister();
    for (const char* line :
         {":irc.example 001 :Welcome\r\n", ":irc.example 001 #chan :Welcome\r\n",
          ":me!u@h NICK :\r\n", ":me!u@h NICK :two words\r\n", ":me!u@h NICK :a!b@c\r\n"}) {
        Feed(line);
        EXPECT_EQ(client->GetNick(), "me") << line;
    }
}

// Our PING carries our time in milliseconds; the answer that brings one of those times back is
// the round trip, each time taken once. Answers to no query of ours say nothing.
TEST_F(IrcClientTest, PingAnswersGiveTheRoundTripOfOurOwnQueries) {
    ConnectAndRegister();
    std::int64_t ms = 5000;
    client->SetMillisecondClock([&] { return ms; });
    client->CtcpPing("bob");
    ms = 6000;
    client->CtcpQuery("bob", "ping", "");
    ASSERT_TRUE(server.WaitForLines(kRegistrationLines + 2));
    EXPECT_EQ(LinesAfterRegistration(), (std::vector<std::string>{
                                            "privmsg bob :\x01PING 5000\x01\r\n",
                                            "privmsg bob :\x01PING 6000\x01\r\n",
                                        }));
    struct Case {
        std::int64_t at;
        const char* answer;
        const char* shown; // empty: nothing reaches the session
    };
    const Case cases[] = {
        {6250, ":bob!u@h NOTICE me :\x01PING 6000\x01\r\n", "0.250"},
        {6300, ":bob!u@h NOTICE me :\x01PING 6000\x01\r\n", ""}, // taken already
        {7001, ":bob!u@h NOTICE me :\x01ping 5000\x01\r\n", "2.001"},
        {7002, ":bob!u@h NOTICE me :\x01PING 1234\x01\r\n", ""},
        {7003, ":bob!u@h NOTICE me :\x01PING 12x\x01\r\n", ""},
        {7004, ":bob!u@h NOTICE me :\x01PING 99999999999999999999999\x01\r\n", ""},
        // Our own answers, echoed back by echo-message.
        {7005, ":me!u@h NOTICE bob :\x01VERSION x\x01\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ms = c.at;
        session.deliveries.clear();
        Feed(c.answer);
        if (std::string(c.shown).empty()) {
            EXPECT_EQ(session.Count(Delivery::Event), 0u);
            continue;
        }
        ASSERT_EQ(session.Count(Delivery::Event), 1u);
        EXPECT_EQ(session.deliveries[0].record.text, c.shown);
    }
}

// ---- Dispatch -----------------------------------------------------------------------------

TEST_F(IrcClientTest, RecordsGoWhereTheyBelong) {
    client->SetUser("user", "me");
    RecordingConversation x(&session, "#x");
    client->RegisterChannel(&x);
    EXPECT_EQ(x.session, &session) << "registration makes the session its owner";

    struct Case {
        const char* line;
        Delivery::Where where;
        int type;            // of the delivered record
        const char* channel; // the conversation, for routed records
    };
    const Case cases[] = {
        {":bob!u@h PRIVMSG #X :hi\r\n", Delivery::ChannelEvent, msgPrivmsg, "#x"},
        {":bob!u@h PRIVMSG me :hi\r\n", Delivery::Event, msgPrivate, ""},
        {":bob!u@h JOIN :#x\r\n", Delivery::ChannelEvent, msgJoin, "#x"},
        {":me!u@h JOIN :#new\r\n", Delivery::Event, msgOpenChannel, ""},
        {":me!u@h PART #x\r\n", Delivery::Event, msgCloseChannel, ""},
        {":bob!u@h PART #x\r\n", Delivery::ChannelEvent, msgPart, "#x"},
        {":bob!u@h TOPIC #x :t\r\n", Delivery::ChannelEvent, msgTopic, "#x"},
        {":bob!u@h KICK #x me :out\r\n", Delivery::ChannelEvent, msgKick, "#x"},
        {":bob!u@h MODE #x +o me\r\n", Delivery::ChannelEvent, msgMode, "#x"},
        {":irc.example 332 me #x :topic\r\n", Delivery::ChannelReply, kindReply, "#x"},
        {":irc.example 353 me = #x :@bob me\r\n", Delivery::ChannelReply, kindReply, "#x"},
        {":irc.example 366 me #x :End\r\n", Delivery::ChannelReply, kindReply, "#x"},
        {":irc.example 001 me :Welcome\r\n", Delivery::Reply, kindReply, ""},
        {":irc.example 375 me :- motd -\r\n", Delivery::Reply, kindReply, ""},
        {":bob!u@h NOTICE me :plain\r\n", Delivery::Event, msgNotice, ""},
        {":bob!u@h NOTICE me :\x01VERSION Other 1.0\x01\r\n", Delivery::Event, msgNotice, ""},
        {":bob!u@h PRIVMSG #x :\x01"
         "ACTION waves\x01\r\n",
         Delivery::ChannelEvent, msgAction, "#x"},
        {":bob!u@h PRIVMSG me :\x01"
         "ACTION waves\x01\r\n",
         Delivery::Event, msgAction, ""},
        {":bob!u@h PRIVMSG #x :\x01"
         "FINGER now\x01\r\n",
         Delivery::RawLine, -1, ""},
        {":bob!u@h INVITE me :#y\r\n", Delivery::Event, msgInvite, ""},
        {":bob!u@h WALLOPS :hello\r\n", Delivery::RawLine, -1, ""},
        // A refusal goes to the session with what it is about and the server's words.
        {":irc.example 473 me #y :Cannot join channel (+i)\r\n", Delivery::Error, -1, ""},
    };
    for (const Case& c : cases) {
        session.deliveries.clear();
        Feed(c.line);
        ASSERT_EQ(session.deliveries.size(), 1u) << c.line;
        const Delivery& d = session.deliveries[0];
        EXPECT_EQ(d.where, c.where) << c.line;
        if (d.where == Delivery::ChannelReply || d.where == Delivery::Reply) {
            EXPECT_EQ(d.record.kind, c.type) << c.line;
        } else if (c.type >= 0) {
            EXPECT_EQ(d.record.type, c.type) << c.line;
        }
        EXPECT_EQ(d.conversation, c.channel) << c.line;
    }
    EXPECT_EQ(session.deliveries[0].record.errorCode, 473);
    EXPECT_EQ(session.deliveries[0].record.params, std::vector<std::string>{"#y"});
    EXPECT_EQ(session.deliveries[0].record.text, "Cannot join channel (+i)");

    // Something said in a channel we hold no conversation for reaches only the console.
    session.deliveries.clear();
    Feed(":bob!u@h PRIVMSG #nope :hi\r\n");
    ASSERT_EQ(session.deliveries.size(), 1u);
    EXPECT_EQ(session.deliveries[0].where, Delivery::RawLine);
    EXPECT_EQ(session.deliveries[0].record.text, "#nope bob >hi");

    // The answer to a query of any keyword (a typed /ctcp) is the session's to show.
    session.deliveries.clear();
    Feed(":bob!u@h NOTICE me :\x01"
         "FOO bar\x01\r\n");
    ASSERT_EQ(session.deliveries.size(), 1u);
    EXPECT_EQ(session.deliveries[0].record.params, std::vector<std::string>{"FOO"});
    EXPECT_EQ(session.deliveries[0].record.text, "bar");

    // Lines that reach no one.
    for (const char* line : {":irc.example 353 me = #nope :a\r\n", "lonely\r\n"}) {
        session.deliveries.clear();
        Feed(line);
        EXPECT_TRUE(session.deliveries.empty()) << line;
    }
}

TEST_F(IrcClientTest, RawLinesCarryTheLineOrTheCtcpArgument) {
    Feed(":bob!u@h PRIVMSG #x :\x01"
         "FINGER now\x01\r\n");
    Feed(":bob!u@h WALLOPS :#y\r\n");
    ASSERT_EQ(session.Count(Delivery::RawLine), 2u);
    EXPECT_EQ(session.deliveries[0].record.text, "now");
    EXPECT_EQ(session.deliveries[1].record.text, ":bob!u@h WALLOPS :#y");
}

TEST_F(IrcClientTest, NickAndQuitReachEveryActiveConversationListingTheNick) {
    client->SetUser("user", "me");
    RecordingConversation listed(&session, "#a"), other(&session, "#b"),
        left(&session, "#c", false), privateChat(&session, "bob");
    listed.users = {"bob", "me"};
    left.users = {"bob"};
    privateChat.users = {"bob", "me"};
    for (auto* c : {&listed, &other, &left, &privateChat})
        client->RegisterChannel(c);

    Feed(":bob!u@h NICK :robert\r\n");
    std::vector<std::string> routed;
    for (const Delivery& d : session.deliveries)
        routed.push_back(d.where == Delivery::Event ? "session" : d.conversation);
    EXPECT_EQ(routed, (std::vector<std::string>{"session", "#a", "bob"}));

    // A handler that closes conversations while the quit is handed round.
    struct Closing : RecordingConversation {
        using RecordingConversation::RecordingConversation;
        void ApplyEvent(CIrcMessage* m) override {
            RecordingConversation::ApplyEvent(m);
            client->UnregisterChannel(this);
            client->UnregisterChannel(victim);
        }
        CIrcClient* client = nullptr;
        IIrcConversation* victim = nullptr;
    } closing(&session, "#0first");
    closing.users = {"bob"};
    closing.client = client.get();
    closing.victim = &listed;
    client->RegisterChannel(&closing);
    session.deliveries.clear();
    Feed(":bob!u@h QUIT :bye\r\n");
    routed.clear();
    for (const Delivery& d : session.deliveries)
        routed.push_back(d.where == Delivery::Event ? "session" : d.conversation);
    EXPECT_EQ(routed, (std::vector<std::string>{"session", "#0first", "bob"}));

    Feed(":me!u@h NICK :me2\r\n");
    EXPECT_EQ(client->GetNick(), "me2");
    Feed(":someone!u@h NICK :me3\r\n");
    EXPECT_EQ(client->GetNick(), "me2") << "the own nick is compared exactly";
}

TEST_F(IrcClientTest, StateChangesFromServerLines) {
    Feed(":irc.example 422 me :MOTD File is missing\r\n");
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(session.Last(Delivery::Error)->record.errorCode, 422);

    EXPECT_TRUE(client->IsUnrestricted());
    Feed(":me MODE me :+r\r\n");
    EXPECT_FALSE(client->IsUnrestricted());
    Feed(":me MODE me :-r\r\n");
    EXPECT_TRUE(client->IsUnrestricted());
    EXPECT_EQ(session.Last(Delivery::Event)->record.type, msgMode);

    session.deliveries.clear();
    Feed("ERROR :Closing Link: me (Bye)\r\n");
    ASSERT_EQ(session.deliveries.size(), 1u) << "the error, and no disconnect record";
    EXPECT_EQ(session.deliveries[0].record.type, msgError);
    EXPECT_EQ(session.deliveries[0].record.text, "Closing Link: me (Bye)");
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(IrcClientTest, ReceivedJisBecomesUtf8) {
    client->SetUser("user", "me");
    RecordingConversation x(&session, std::string("#日本"));
    client->RegisterChannel(&x);
    Feed(Jis(":bob!u@h PRIVMSG #日本 :こんにちは、世界\r\n"));
    ASSERT_EQ(session.Count(Delivery::ChannelEvent), 1u);
    EXPECT_EQ(session.deliveries[0].record.text, std::string("こんにちは、世界"));
    EXPECT_EQ(session.deliveries[0].record.rawLine, ":bob!u@h PRIVMSG #日本 :こんにちは、世界");
}

TEST_F(IrcClientTest, UnregisteringAReplacedConversationKeepsTheNewOne) {
    RecordingConversation old(&session, "#x"), newer(&session, "#X");
    client->RegisterChannel(&old);
    client->RegisterChannel(&newer);
    client->UnregisterChannel(&old);
    EXPECT_EQ(client->FindChannel("#x"), &newer);
    client->UnregisterChannel(&newer);
    EXPECT_EQ(client->FindChannel("#x"), nullptr);
}

} // namespace
