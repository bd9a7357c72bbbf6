// Our own certificate over TLS, against a TLS server of the test's own that asks for one and
// checks it against the test's CA: the certificate the profile names is the one the server sees,
// an encrypted key is opened with the profile's password, and a certificate that cannot be used
// ends the connect with its own error rather than connecting without it.
#include "irc/IrcClient.h"
#include "irc/IrcSocket.h"

#include "support/EventLoop.h"
#include "support/Ngircd.h"
#include "support/RecordingSession.h"
#include "support/TlsPeer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::Delivery;
using testsupport::OpensslFingerprint;
using testsupport::TestCertificates;
using testsupport::TlsPeer;
using testsupport::WaitUntil;

class Events : public IIrcTransportEvents {
public:
    void OnConnect(int error) override { record.push_back("connect " + std::to_string(error)); }
    void OnClose(int error) override { record.push_back("close " + std::to_string(error)); }
    void ProcessLine(const std::string& line) override { record.push_back("line " + line); }
    void OnSendDrained() override {}

    std::vector<std::string> record;
};

class ClientCertificateTest : public ::testing::Test {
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

    // A peer on TLS 1.2 or 1.3 that requires a certificate signed by the test's CA.
    static TlsPeer::Options Peer(int version) {
        const TestCertificates::Pair pair = s_certificates->Localhost();
        return {pair.certFile, pair.keyFile, version, 0, s_certificates->CaFile()};
    }
    static IrcTlsOptions Tls(const std::string& certificate, const std::string& password = {}) {
        IrcTlsOptions tls;
        tls.enabled = true;
        tls.extraCaFiles = {s_certificates->CaFile()};
        tls.clientCertificate = certificate;
        tls.clientKeyPassword = password;
        return tls;
    }

    static TestCertificates* s_certificates;
    static std::string s_failure;
};

TestCertificates* ClientCertificateTest::s_certificates = nullptr;
std::string ClientCertificateTest::s_failure;

// The server sees the very certificate in the file (openssl's own fingerprint of it), with the
// key plain or encrypted under a password, and a line goes both ways over the connection.
TEST_F(ClientCertificateTest, TheServerSeesTheProfilesCertificate) {
    const std::string expected = OpensslFingerprint(s_certificates->Client().certFile);
    ASSERT_FALSE(expected.empty());
    struct Case {
        const char* name;
        std::string file;
        std::string password;
    };
    const Case cases[] = {
        {"plain key", s_certificates->ClientBundle(), ""},
        {"plain key, a password given anyway", s_certificates->ClientBundle(), "unused"},
        {"encrypted key", s_certificates->EncryptedClientBundle(),
         TestCertificates::kClientKeyPassword},
    };
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (version == TLS1_2_VERSION ? ", TLS 1.2" : ""));
            TlsPeer peer(Peer(version));
            Events events;
            IrcTransportPtr socket = CIrcSocket::Create(events, Tls(c.file, c.password));
            ASSERT_EQ(socket->Connect("127.0.0.1", peer.Port()), 0);
            ASSERT_TRUE(peer.Accept());
            EXPECT_EQ(peer.ClientFingerprint(), expected);
            ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
            EXPECT_EQ(events.record.front(), "connect 0");
            ASSERT_TRUE(peer.Send("PING :cert\r\n"));
            ASSERT_TRUE(WaitUntil([&] { return events.record.size() >= 2; }));
            EXPECT_EQ(events.record[1], "line PING :cert\r\n");
            socket->Send("PONG :cert\r\n");
            ASSERT_TRUE(WaitUntil([&] {
                peer.ReadUpTo(4096);
                return peer.received == "PONG :cert\r\n";
            }));
            socket->ShutdownAndClose();
        }
}

// A certificate that cannot be used fails the connect with 12005 before anything is sent: a
// missing file, a file without a key, a wrong or missing password for an encrypted key, a key
// that belongs to another certificate. The peer never completes a handshake.
TEST_F(ClientCertificateTest, AnUnusableCertificateFailsTheConnect) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::string file;
        std::string password;
    };
    const Case cases[] = {
        {"missing file", dir.filePath("none.pem").toStdString(), ""},
        {"certificate without its key", s_certificates->Client().certFile, ""},
        {"wrong password", s_certificates->EncryptedClientBundle(), "wrong"},
        {"no password for an encrypted key", s_certificates->EncryptedClientBundle(), ""},
        {"another certificate's key", s_certificates->MismatchedClientBundle(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(Peer(TLS1_3_VERSION));
        Events events;
        IrcTransportPtr socket = CIrcSocket::Create(events, Tls(c.file, c.password));
        ASSERT_EQ(socket->Connect("127.0.0.1", peer.Port()), 0);
        ASSERT_TRUE(WaitUntil([&] { return !events.record.empty(); }));
        EXPECT_EQ(events.record, std::vector<std::string>{"connect 12005"});
        socket->ShutdownAndClose();
        EXPECT_FALSE(peer.Accept()) << "a handshake went ahead without the certificate";
    }
}

// Through the client: the failed connect reaches the session as a failed connect (not as a
// certificate of the server's to judge) with the Japanese sentence, and the client is idle.
TEST_F(ClientCertificateTest, TheSessionIsToldInJapanese) {
    TlsPeer peer(Peer(TLS1_3_VERSION));
    testsupport::RecordingSession session;
    CIrcClient client(&session, &session);
    client.SetUser("zephtal", "zephtal");
    client.SetRegistrationPause(0);
    ASSERT_TRUE(client.SetServer("127.0.0.1", peer.Port()));
    client.SetTls(true);
    client.SetExtraCaFiles({s_certificates->CaFile()});
    client.SetClientCertificate(s_certificates->EncryptedClientBundle(), "wrong");
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(WaitUntil([&] { return session.Last(Delivery::Connection) != nullptr; }));
    const ConnectionError& error = session.Last(Delivery::Connection)->connection;
    EXPECT_EQ(error.kind, ConnectionError::Kind::ConnectFailed);
    EXPECT_EQ(error.number, kErrorClientCertificate);
    EXPECT_EQ(error.text,
              "クライアント証明書を読み込めませんでした。ファイルとパスワードを確かめてください。");
    EXPECT_FALSE(client.IsConnecting());
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
