// The socket over TLS against a TLS server of the test's own: a peer's reset never raises
// SIGPIPE, and with a peer that stops reading every line still arrives whole and in order, the
// client's PONGs included.
#include "irc/IrcClient.h"
#include "irc/IrcSocket.h"

#include "support/EventLoop.h"
#include "support/Ngircd.h"
#include "support/RecordingSession.h"
#include "support/TlsPeer.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::RunFor;
using testsupport::TestCertificates;
using testsupport::TlsPeer;
using testsupport::WaitUntil;

class RecordingEvents : public IIrcTransportEvents {
public:
    void OnConnect(int error) override { record.push_back("connect " + std::to_string(error)); }
    void OnClose(int error) override { record.push_back("close " + std::to_string(error)); }
    void ProcessLine(const std::string& line) override { record.push_back("line " + line); }
    void OnSendDrained() override { record.push_back("drained"); }

    bool Has(const std::string& entry) const {
        return std::find(record.begin(), record.end(), entry) != record.end();
    }

    std::vector<std::string> record;
};

// While it lives, SIGPIPE is at its default action and blocked on this thread: one raised by a
// write here stays pending instead of ending the test, and Raised() finds it.
class SigpipeWatch {
public:
    SigpipeWatch() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &byDefault, &m_action);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_mask);
    }
    ~SigpipeWatch() {
        const timespec now{};
        while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        sigaction(SIGPIPE, &m_action, nullptr);
    }
    SigpipeWatch(const SigpipeWatch&) = delete;
    SigpipeWatch& operator=(const SigpipeWatch&) = delete;

    bool Raised() const {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

private:
    sigset_t m_pipe{};
    sigset_t m_mask{};
    struct sigaction m_action {};
};

class TlsTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_certificates = new TestCertificates;
        s_failure = s_certificates->Make();
    }
    static void TearDownTestSuite() {
        delete s_certificates;
        s_certificates = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_failure.empty()) << s_failure; }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static TlsPeer::Options Peer(int tlsVersion, int receiveBuffer = 0) {
        const TestCertificates::Pair pair = s_certificates->Localhost();
        return {pair.certFile, pair.keyFile, tlsVersion, receiveBuffer, {}};
    }
    static IrcTlsOptions ClientTls() { return {true, {}, {s_certificates->CaFile()}, {}, {}}; }

    // A TLS socket connected to the peer, its connect reported.
    static IrcTransportPtr Connected(RecordingEvents& events, TlsPeer& peer) {
        IrcTransportPtr socket = CIrcSocket::Create(events, ClientTls());
        EXPECT_EQ(socket->Connect("127.0.0.1", peer.Port()), 0);
        EXPECT_TRUE(peer.Accept());
        EXPECT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
        EXPECT_EQ(events.record, std::vector<std::string>{"connect 0"});
        return socket;
    }

    static TestCertificates* s_certificates;
    static std::string s_failure;
};

TestCertificates* TlsTransportTest::s_certificates = nullptr;
std::string TlsTransportTest::s_failure;

// A server that resets the connection, right after a line or while we write, ends it with
// 10054; closing afterwards sends no close_notify into the dead socket, and no write of ours
// raises SIGPIPE, which would end the program.
TEST_F(TlsTransportTest, APeersResetRaisesNoSigpipe) {
    struct Case {
        const char* name;
        bool pingFirst;
        bool writeAfterReset;
    };
    const Case cases[] = {
        {"reset right after a PING", true, false},
        {"reset while we write", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SigpipeWatch watch;
        TlsPeer peer(Peer(TLS1_3_VERSION));
        RecordingEvents events;
        IrcTransportPtr socket = Connected(events, peer);
        if (c.pingFirst) {
            ASSERT_TRUE(peer.Send("PING :zephtal\r\n"));
            ASSERT_TRUE(WaitUntil([&] { return events.Has("line PING :zephtal\r\n"); }));
        }
        peer.Reset();
        if (c.writeAfterReset) {
            // Straight away, before reading can notice: the writes find the reset themselves.
            for (int i = 0; i < 3; ++i)
                socket->Send("PRIVMSG #x :after the reset\r\n");
        }
        ASSERT_TRUE(WaitUntil([&] { return events.record.back().rfind("close", 0) == 0; }));
        EXPECT_EQ(events.record.back(), "close 10054");
        EXPECT_EQ(socket->Send("QUIT\r\n"), -1);
        socket->ShutdownAndClose();
        socket.reset();
        RunFor(20);
        EXPECT_FALSE(watch.Raised());
    }
}

// With the peer not reading, what the socket cannot write yet is kept in order and goes out
// whole, TLS record after record, as the peer reads again in small bursts; only then does the
// socket say it has drained. Over both TLS versions the client speaks.
TEST_F(TlsTransportTest, KeptBytesGoOutWholeInOrderAndTheDrainIsReported) {
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        TlsPeer peer(Peer(version, 4096));
        RecordingEvents events;
        IrcTransportPtr socket = Connected(events, peer);
        const auto closeFirst = qScopeGuard([&] { socket->ShutdownAndClose(); });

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
        // Beyond one record, so more than one chunk has to wait.
        for (int i = 0; i < 60; ++i) {
            sent.push_back(bulk(int(sent.size())));
            ASSERT_EQ(socket->Send(sent.back()), long(sent.back().size()));
            total += sent.back().size();
        }
        EXPECT_EQ(events.record, std::vector<std::string>{"connect 0"}) << "drained too early";

        ASSERT_TRUE(peer.ReadAll(total, 3000)) << peer.received.size() << " of " << total;
        EXPECT_EQ(peer.Lines(), sent);
        EXPECT_EQ(socket->QueuedBytes(), 0u);
        ASSERT_TRUE(WaitUntil([&] { return events.record.size() == 2; }));
        EXPECT_EQ(events.record.back(), "drained");
    }
}

// Through the client and its scheduler: PINGs that come while the server is not reading are
// answered as soon as the socket has written what it holds, each PONG a line of its own between
// whole channel lines, never inside one, and ahead of the lines still waiting.
TEST_F(TlsTransportTest, PongsToAStalledServerGoBetweenWholeLines) {
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        TlsPeer peer(Peer(version, 4096));
        testsupport::RecordingSession session;
        CIrcClient client(&session, &session);
        client.SetUser("zephtal", "zephtal");
        client.SetRegistrationPause(0);
        client.SetPacing({5, 0});
        ASSERT_TRUE(client.SetServer("127.0.0.1", peer.Port()));
        client.SetTls(true);
        client.SetExtraCaFiles({s_certificates->CaFile()});
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(WaitUntil([&] {
            peer.ReadUpTo(65536);
            return peer.received.find("\nuser ") != std::string::npos &&
                   peer.received.back() == '\n';
        }));
        ASSERT_TRUE(peer.Send(":irc.test 001 zephtal :Welcome\r\n:irc.test 376 zephtal :End\r\n"));
        ASSERT_TRUE(WaitUntil([&] { return client.IsConnected(); }));
        peer.received.clear();

        // Channel lines until the socket keeps some and the scheduler has to hold the rest, then
        // a few hundred more that wait in the scheduler.
        std::vector<std::string> sent;
        const auto channelLine = [&] {
            std::string line = "PRIVMSG #x :" + std::to_string(100000 + sent.size()) + " ";
            line.resize(400, 'c');
            sent.push_back(line + "\r\n");
            return client.SendRaw(sent.back());
        };
        while (client.PendingLines() == 0) {
            ASSERT_LT(sent.size(), 40000u) << "the server never had to be waited for";
            ASSERT_GT(channelLine(), 0) << int(client.LastSendRefusal());
        }
        for (int i = 0; i < 300; ++i)
            ASSERT_GT(channelLine(), 0) << int(client.LastSendRefusal());
        RunFor(100);
        ASSERT_GT(client.PendingLines(), 0u) << "the stall must last through the PINGs";
        const int pings = 3;
        for (int i = 0; i < pings; ++i) {
            ASSERT_TRUE(peer.Send("PING :token" + std::to_string(i) + "\r\n"));
            RunFor(50);
        }

        ASSERT_TRUE(WaitUntil(
            [&] {
                peer.ReadUpTo(32768);
                return peer.Lines().size() >= sent.size() + pings && peer.received.back() == '\n';
            },
            20000))
            << peer.Lines().size() << " lines";
        std::vector<std::string> channelLines;
        std::vector<std::size_t> pongAt;
        for (const std::string& line : peer.Lines()) {
            if (line.rfind("PRIVMSG #x :", 0) == 0) {
                channelLines.push_back(line);
                continue;
            }
            const std::size_t token = line.find("token");
            ASSERT_TRUE(line.size() < 40 && token != std::string::npos &&
                        (line.rfind("PONG ", 0) == 0 || line.rfind("pong ", 0) == 0) &&
                        line.compare(line.size() - 2, 2, "\r\n") == 0)
                << "neither a channel line nor a PONG: " << line.substr(0, 80);
            pongAt.push_back(channelLines.size());
        }
        EXPECT_EQ(channelLines, sent) << "a channel line was cut, lost or reordered";
        ASSERT_EQ(pongAt.size(), std::size_t(pings));
        for (std::size_t at : pongAt)
            EXPECT_LT(at, sent.size()) << "a PONG waited behind every channel line";
        client.Disconnect();
    }
}

// A certificate made here, with names and dates known to the test; the issuer's name differs
// from the subject's, so the two cannot be mixed up. Signed with its own key: it does not verify.
struct MadeCertificate {
    QTemporaryDir dir;
    std::string certFile;
    std::string keyFile;
};

bool AddEntry(X509_NAME* name, const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()),
                                      int(value.size()), -1, 0) == 1;
}

bool MakeCertificate(MadeCertificate& made, const std::string& subjectCn,
                     const std::string& subjectO, const std::string& issuerCn) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    const auto cleanup = qScopeGuard([&] {
        X509_free(certificate);
        EVP_PKEY_free(key);
    });
    X509_NAME* subject = X509_NAME_new();
    X509_NAME* issuer = X509_NAME_new();
    const auto names = qScopeGuard([&] {
        X509_NAME_free(subject);
        X509_NAME_free(issuer);
    });
    if (!key || !certificate || !made.dir.isValid() || !AddEntry(subject, "CN", subjectCn) ||
        !AddEntry(subject, "O", subjectO) || !AddEntry(issuer, "CN", issuerCn) ||
        X509_set_version(certificate, 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7) != 1 ||
        ASN1_TIME_set_string(X509_getm_notBefore(certificate), "20240102030405Z") != 1 ||
        ASN1_TIME_set_string(X509_getm_notAfter(certificate), "20300607080910Z") != 1 ||
        X509_set_subject_name(certificate, subject) != 1 ||
        X509_set_issuer_name(certificate, issuer) != 1 || X509_set_pubkey(certificate, key) != 1 ||
        X509_sign(certificate, key, EVP_sha256()) == 0)
        return false;
    made.certFile = made.dir.filePath("made.pem").toStdString();
    made.keyFile = made.dir.filePath("made.key").toStdString();
    FILE* cert = std::fopen(made.certFile.c_str(), "w");
    FILE* pem = std::fopen(made.keyFile.c_str(), "w");
    const bool written = cert && pem && PEM_write_X509(cert, certificate) == 1 &&
                         PEM_write_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    for (FILE* f : {cert, pem})
        if (f)
            std::fclose(f);
    return written;
}

// The refused certificate's names and dates come with the refusal: the names as the user may
// read them (control and direction-changing characters gone, cut to the bound between
// characters), the dates as moments in UTC.
TEST_F(TlsTransportTest, ARefusedCertificateTellsItsNamesAndDates) {
    struct Case {
        const char* name;
        std::string subjectCn;
        std::string subjectO;
        std::string subject;
    };
    const Case cases[] = {
        {"plain names", "irc.例え.jp", "株式会社テスト", "CN=irc.例え.jp, O=株式会社テスト"},
        {"hidden characters taken out", "evil\x1b[31m.jp\r\n", "O\u202Egnp.exe\x7f",
         "CN=evil[31m.jp, O=Ognp.exe"},
    };
    // The peer's own handshake may still write into the connection the client dropped; its
    // SIGPIPE is not what this test is about.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGPIPE, &ignore, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MadeCertificate made;
        ASSERT_TRUE(MakeCertificate(made, c.subjectCn, c.subjectO, "Zephtal 試験局"));
        TlsPeer peer({made.certFile, made.keyFile, TLS1_3_VERSION, 0, {}});
        RecordingEvents events;
        IrcTransportPtr socket = CIrcSocket::Create(events, ClientTls());
        ASSERT_EQ(socket->Connect("127.0.0.1", peer.Port()), 0);
        peer.Accept(); // the client gives up inside the handshake
        ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
        EXPECT_EQ(events.record, std::vector<std::string>{
                                     "connect " + std::to_string(kErrorCertificateUntrusted)});
        const PeerCertificate shown = socket->PeerCertificateDetails();
        EXPECT_EQ(shown.subject, c.subject);
        EXPECT_EQ(shown.issuer, "CN=Zephtal 試験局");
        EXPECT_EQ(shown.notBefore, 1704164645); // 2024-01-02 03:04:05 UTC
        EXPECT_EQ(shown.notAfter, 1907050150);  // 2030-06-07 08:09:10 UTC
        socket->Dispose();
    }
    sigaction(SIGPIPE, &before, nullptr);
}

} // namespace
