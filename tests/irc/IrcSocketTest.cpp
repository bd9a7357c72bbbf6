// The socket on its own over loopback, reporting to recording transport events, and the
// connector under it.
#include "irc/IrcSocket.h"
#include "irc/TcpConnector.h"

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/StalledPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// A listening loopback socket on the given address (port 0: any free one), or -1.
int Listener(const char* address, int port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd, bool peer = false) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (peer)
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    else
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    return ntohs(sa.sin_port);
}

std::string AddressOf(int fd) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return text;
}

// A first address that drops SYNs (a listener whose accept queue is full) costs a moment, not
// the connection: the next address is tried while the first is still pending, and wins. When
// every address refuses, the error is the refusal's.
TEST(TcpConnector, AnAddressThatNeverAnswersDoesNotHoldUpTheNext) {
    const int working = Listener("127.0.0.1", 0, 4);
    ASSERT_GE(working, 0);
    const int port = PortOf(working);
    // Backlog 0 with one connection left unaccepted: Linux drops every further SYN.
    const int blackHole = Listener("127.0.0.2", port, 0);
    ASSERT_GE(blackHole, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    const auto closeAll = qScopeGuard([&] {
        for (int fd : {working, blackHole, filler})
            ::close(fd);
    });

    std::optional<std::pair<int, int>> done;
    CTcpConnector connector([&](int fd, int error) { done.emplace(fd, error); });
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_EQ(
        connector.Start({QHostAddress("127.0.0.2"), QHostAddress("127.0.0.1")}, quint16(port)), 0);
    EXPECT_FALSE(done) << "reported from the event loop only";
    ASSERT_TRUE(WaitUntil([&] { return done.has_value(); }, 8000))
        << "still waiting for the address that never answers";
    EXPECT_LT(elapsed.elapsed(), 5000);
    ASSERT_EQ(done->second, 0);
    ASSERT_GE(done->first, 0);
    EXPECT_EQ(AddressOf(done->first), "127.0.0.1");
    EXPECT_EQ(PortOf(done->first, true), port);
    ::close(done->first);

    // Nobody listens on either address.
    done.reset();
    const int closedPort = testsupport::FreeLoopbackPort();
    ASSERT_EQ(connector.Start({QHostAddress("127.0.0.2"), QHostAddress("127.0.0.1")},
                              quint16(closedPort)),
              0);
    ASSERT_TRUE(WaitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(*done, std::make_pair(-1, 10061));
}

// A peer that floods without pause cannot keep /disconnect (or the end of the program) from
// closing: the drain of unread input is bounded, so the close returns long before the flood
// would end by itself.
TEST(IrcSocket, ClosingUnderAFloodDoesNotWaitForItsEnd) {
    const int listener = Listener("127.0.0.1", 0, 1);
    ASSERT_GE(listener, 0);
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    RecordingEvents events;
    IrcTransportPtr socket = CIrcSocket::Create(events);
    ASSERT_EQ(socket->Connect("127.0.0.1", PortOf(listener)), 0);
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);

    // Writers, more than one so that reading never catches up, until the connection breaks or
    // the flood's time is up.
    static constexpr int kFloodSeconds = 20;
    std::vector<std::thread> flooders;
    for (int i = 0; i < 3; ++i)
        flooders.emplace_back([peer] {
            std::string lines;
            while (lines.size() < 65536)
                lines += ":x PRIVMSG #flood :" + std::string(100, 'f') + "\r\n";
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kFloodSeconds);
            while (std::chrono::steady_clock::now() < end &&
                   ::send(peer, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
            }
        });
    const auto stopFlood = qScopeGuard([&] {
        ::shutdown(peer, SHUT_RDWR);
        for (std::thread& flooder : flooders)
            flooder.join();
        ::close(peer);
    });

    ASSERT_TRUE(WaitUntil([&] { return events.record.size() > 1000; }, 10000));
    QElapsedTimer elapsed;
    elapsed.start();
    socket->ShutdownAndClose();
    EXPECT_LT(elapsed.elapsed(), kFloodSeconds * 1000 / 4) << "the close waited for the flood";
    EXPECT_TRUE(socket->IsClosed());
}

// The close reads only so much of what waits unread: with 64 KiB in the socket, far more,
// it leaves the rest and the kernel ends the connection with a reset (the peer's end goes from
// CLOSE_WAIT to CLOSED), where a drain to the end would have closed it in order.
TEST(IrcSocket, ClosingReadsABoundedAmountOfUnreadInput) {
    const int listener = Listener("127.0.0.1", 0, 1);
    ASSERT_GE(listener, 0);
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    RecordingEvents events;
    IrcTransportPtr socket = CIrcSocket::Create(events);
    ASSERT_EQ(socket->Connect("127.0.0.1", PortOf(listener)), 0);
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    const auto closePeer = qScopeGuard([&] { ::close(peer); });
    ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));

    // Sent and taken in by the client's kernel, while its event loop does not run to read it.
    const std::string unread(65536, 'u');
    ASSERT_EQ(::send(peer, unread.data(), unread.size(), MSG_NOSIGNAL), ssize_t(unread.size()));
    // Waited for without the event loop, which would read it.
    int queued = -1;
    for (int i = 0; i < 200 && queued != 0; ++i) {
        ::ioctl(peer, SIOCOUTQ, &queued);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(queued, 0);
    ASSERT_EQ(events.record, std::vector<std::string>{"connect 0"});
    socket->ShutdownAndClose();

    const auto peerState = [&] {
        tcp_info info{};
        socklen_t length = sizeof info;
        ::getsockopt(peer, IPPROTO_TCP, TCP_INFO, &info, &length);
        return int(info.tcpi_state);
    };
    EXPECT_TRUE(WaitUntil([&] { return peerState() == TCP_CLOSE; }, 2000))
        << "the peer's end is in state " << peerState() << ": everything was read";
}

// Lines that keep coming are read in batches, a wake-up per batch rather than per line; a line
// after a quiet spell is read at once.
TEST(IrcSocket, AFloodIsReadInBatchesAndALoneLineAtOnce) {
    const int listener = Listener("127.0.0.1", 0, 1);
    ASSERT_GE(listener, 0);
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    RecordingEvents events;
    CIrcSocket socket(events);
    ASSERT_EQ(socket.Connect("127.0.0.1", PortOf(listener)), 0);
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    const auto closePeer = qScopeGuard([&] { ::close(peer); });
    ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));

    // When each line was handed over; lines of one read come within a millisecond.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> handedAt;
    events.onLine = [&](const std::string&) { handedAt.push_back(clock.nsecsElapsed()); };
    const auto send = [&](const std::string& line) {
        ASSERT_EQ(::send(peer, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    };
    constexpr int kLines = 100;
    for (int i = 0; i < kLines; ++i) {
        send(":n!u@h PRIVMSG #c :" + std::to_string(i) + "\r\n");
        RunFor(2);
    }
    ASSERT_TRUE(WaitUntil([&] { return handedAt.size() == std::size_t(kLines); }));
    const qint64 floodMs = clock.elapsed();
    int batches = 1;
    for (std::size_t i = 1; i < handedAt.size(); ++i)
        batches += handedAt[i] - handedAt[i - 1] > 1'000'000 ? 1 : 0;
    EXPECT_LE(batches, floodMs / CIrcSocket::kReadPauseMs + 3)
        << "over " << floodMs << " ms; one read per line would make " << kLines;
    EXPECT_GT(socket.ReadPauses(), 0);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(events.record[std::size_t(i) + 1],
                  "line :n!u@h PRIVMSG #c :" + std::to_string(i) + "\r\n");

    // Quiet: the next line is read as soon as it is there, without waiting for a batch.
    RunFor(3 * CIrcSocket::kReadPauseMs);
    EXPECT_FALSE(socket.IsReadingPaused());
    const int pauses = socket.ReadPauses();
    send(":n!u@h PRIVMSG #c :alone\r\n");
    ASSERT_TRUE(WaitUntil([&] { return handedAt.size() == std::size_t(kLines) + 1; }));
    EXPECT_EQ(socket.ReadPauses(), pauses);
    EXPECT_EQ(events.record.back(), "line :n!u@h PRIVMSG #c :alone\r\n");

    // What we send ends a wait: the answer that comes at once (an echo) is read at once, and so
    // before a disconnect that may follow.
    send(":n!u@h PRIVMSG #c :first\r\n");
    ASSERT_TRUE(WaitUntil([&] { return handedAt.size() == std::size_t(kLines) + 2; }));
    send(":n!u@h PRIVMSG #c :second\r\n");
    ASSERT_TRUE(WaitUntil([&] { return handedAt.size() == std::size_t(kLines) + 3; }));
    ASSERT_EQ(socket.Send("PRIVMSG #c :mine\r\n"), 18);
    char taken[64] = {};
    ASSERT_EQ(::recv(peer, taken, sizeof taken, 0), 18);
    send(":me!u@h PRIVMSG #c :mine\r\n");
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(events.record.back(), "line :me!u@h PRIVMSG #c :mine\r\n");

    // The end of the connection is still found while reading waits for a batch.
    send(":n!u@h PRIVMSG #c :a\r\n");
    RunFor(1);
    send(":n!u@h PRIVMSG #c :b\r\n");
    ::shutdown(peer, SHUT_WR);
    ASSERT_TRUE(WaitUntil([&] { return events.record.back() == "close 0"; }));
    EXPECT_EQ(events.record[events.record.size() - 2], "line :n!u@h PRIVMSG #c :b\r\n");
}

} // namespace
