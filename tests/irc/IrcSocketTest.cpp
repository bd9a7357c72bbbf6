// The socket on its own over loopback, reporting to recording transport events.
#include "irc/IrcSocket.h"

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/StalledPeer.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::FakeIrcServer;
using testsupport::RunFor;
using testsupport::StalledPeer;
using testsupport::WaitUntil;

namespace {

class RecordingEvents : public IIrcTransportEvents {
public:
    void OnConnect(int error) override { record.push_back("connect " + std::to_string(error)); }
    void OnClose(int error) override { record.push_back("close " + std::to_string(error)); }
    void ProcessLine(const std::string& line) override {
        record.push_back("line " + line);
        if (onLine)
            onLine(line);
    }
    void OnSendDrained() override { record.push_back("drained"); }

    std::vector<std::string> record;
    std::function<void(const std::string&)> onLine;
};

// A socket connected to the server, its connect reported.
IrcTransportPtr Connected(RecordingEvents& events, FakeIrcServer& server) {
    IrcTransportPtr socket = CIrcSocket::Create(events);
    EXPECT_EQ(socket->Connect("127.0.0.1", server.Port()), 0);
    EXPECT_TRUE(server.WaitForClient());
    EXPECT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
    return socket;
}

TEST(IrcSocket, FramesLinesAndReportsHowTheServerEnded) {
    struct Case {
        const char* name;
        std::function<void(FakeIrcServer&)> end;
        std::string closed;
    };
    const Case cases[] = {
        {"orderly close", [](FakeIrcServer& s) { s.Close(); }, "close 0"},
        {"reset", [](FakeIrcServer& s) { s.Reset(); }, "close 10054"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIrcServer server;
        RecordingEvents events;
        IrcTransportPtr socket = Connected(events, server);
        EXPECT_EQ(socket->Send("nick me\r\n"), 9);
        ASSERT_TRUE(server.WaitForLines(1));
        EXPECT_EQ(server.Lines()[0].bytes, "nick me\r\n");

        server.Send("one\r\ntw");
        ASSERT_TRUE(WaitUntil([&] { return events.record.size() == 2; }));
        server.Send("o\r\nthree\n");
        ASSERT_TRUE(WaitUntil([&] { return events.record.size() == 4; }));
        c.end(server);
        ASSERT_TRUE(WaitUntil([&] { return events.record.size() == 5; }));
        RunFor(50);
        EXPECT_EQ(events.record,
                  (std::vector<std::string>{"connect 0", "line one\r\n", "line two\r\n",
                                            "line three\n", c.closed}));
        EXPECT_FALSE(socket->IsClosed()) << "only the owner closes it";
    }
}

// The owner may end the connection while a line is being handled: the lines after it are
// dropped, no close event follows, and it may even let the socket go there and then.
TEST(IrcSocket, ClosingDuringALineStopsEveryEvent) {
    FakeIrcServer server;
    RecordingEvents events;
    IrcTransportPtr socket = Connected(events, server);
    events.onLine = [&](const std::string& line) {
        if (line == "ERROR\r\n") {
            socket->ShutdownAndClose();
            EXPECT_TRUE(socket->IsClosed());
            socket.reset();
        }
    };
    server.Send("before\r\nERROR\r\nafter\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !socket; }));
    server.Send("later\r\n");
    server.Close();
    RunFor(100);
    EXPECT_EQ(events.record,
              (std::vector<std::string>{"connect 0", "line before\r\n", "line ERROR\r\n"}));
}

TEST(IrcSocket, ConnectFailuresCarryTheClassicNumbers) {
    RecordingEvents events;
    IrcTransportPtr badPort = CIrcSocket::Create(events);
    EXPECT_EQ(badPort->Connect("127.0.0.1", 0), 10022) << "failed at once, no event";
    IrcTransportPtr refused = CIrcSocket::Create(events);
    ASSERT_EQ(refused->Connect("127.0.0.1", testsupport::FreeLoopbackPort()), 0);
    ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
    RunFor(50);
    EXPECT_EQ(events.record, std::vector<std::string>{"connect 10061"});
    EXPECT_EQ(refused->Send("nick me\r\n"), -1);
}

// With the peer not reading, what the socket cannot write yet is kept in order and goes out
// whole once the peer reads again; only then does the socket say it has drained.
TEST(IrcSocket, KeptBytesGoOutInOrderAndTheDrainIsReported) {
    StalledPeer peer;
    RecordingEvents events;
    IrcTransportPtr socket = CIrcSocket::Create(events);
    // Closed before the events and the peer go: its deletion waits for the event loop, where the
    // peer's close would otherwise reach events that are gone.
    const auto closeFirst = qScopeGuard([&] { socket->ShutdownAndClose(); });
    ASSERT_EQ(socket->Connect("127.0.0.1", peer.Port()), 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
    ASSERT_EQ(events.record, std::vector<std::string>{"connect 0"});

    // Bulk lines of an odd length, numbered, until the socket has to keep some.
    const auto bulk = [](int n) {
        std::string line = "privmsg #x :" + std::to_string(100000 + n) + " ";
        line.resize(487 - 2, 'b');
        return line + "\r\n";
    };
    std::vector<std::string> sent;
    std::size_t total = 0;
    while (socket->QueuedBytes() == 0) {
        ASSERT_LT(sent.size(), 100000u) << "the socket never kept anything";
        sent.push_back(bulk(int(sent.size())));
        ASSERT_EQ(socket->Send(sent.back()), long(sent.back().size()));
        total += sent.back().size();
    }
    for (int i = 0; i < 3; ++i) {
        sent.push_back(bulk(int(sent.size())));
        ASSERT_EQ(socket->Send(sent.back()), long(sent.back().size()));
        total += sent.back().size();
    }
    EXPECT_EQ(events.record, std::vector<std::string>{"connect 0"}) << "drained too early";

    ASSERT_TRUE(peer.ReadAll(total)) << peer.received.size() << " of " << total;
    EXPECT_EQ(peer.Lines(), sent);
    EXPECT_EQ(socket->QueuedBytes(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return events.record.size() == 2; }));
    EXPECT_EQ(events.record.back(), "drained");
}

} // namespace
