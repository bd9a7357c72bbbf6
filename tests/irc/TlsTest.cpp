// The protocol client over TLS against Debian's ngircd serving certificates the test made: a
// verified connect carrying Japanese both ways, and the certificates that must be refused, each
// with its reason and fingerprint, unless the user trusted that very certificate.
#include "irc/IrcClient.h"

#include "platform/Utf8.h"
#include "support/EventLoop.h"
#include "support/IconvOracle.h"
#include "support/Ngircd.h"
#include "support/RecordingSession.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using testsupport::Containing;
using testsupport::Delivery;
using testsupport::kWaitMs;
using testsupport::NgircdProcess;
using testsupport::OpensslFingerprint;
using testsupport::RawPeer;
using testsupport::TestCertificates;
using testsupport::WaitUntil;

// Fixture for the TLS tests: SetUp makes the test certificates, each case starts its own ngircd
// with StartServer, then ConnectTls, and checks the outcome through m_session's recorded
// deliveries.
class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Make returns an empty string on success and the failure text otherwise, which the
        // assertion prints.
        const std::string failure = m_certificates.Make();
        ASSERT_TRUE(failure.empty()) << failure;
        // The one recording session is passed as both constructor arguments, so whatever the
        // client hands to either ends up in m_session.
        m_client = std::make_unique<CIrcClient>(&m_session, &m_session);
        m_client->SetUser("zephtal", "zephtal");
        m_client->SetRegistrationPause(0);
    }

    void TearDown() override {
        m_client.reset();
        // Deletes posted with deleteLater are run now, so the client's Qt objects are gone before
        // the next test builds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A fresh server for every certificate.
    void StartServer(const TestCertificates::Pair& certificate) {
        m_client->Disconnect();
        // Flushing deferred deletes after Disconnect lets the old connection's objects go before
        // the assignment below destroys the previous server process.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server = std::make_unique<NgircdProcess>();
        m_server->SetTls(certificate);
        const std::string failure = m_server->Start();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    // Connects over TLS and waits for registration or the connect's error.
    void ConnectTls(const std::string& host, bool trustCa, const std::string& fingerprint = {}) {
        // Cleared first so that Last(Delivery::Connection) in the wait, and Error() afterwards,
        // can only see this attempt's outcome.
        m_session.deliveries.clear();
        m_client->SetServer(host, m_server->TlsPort());
        m_client->SetTls(true, fingerprint);
        m_client->SetExtraCaFiles(trustCa ? std::vector<std::string>{m_certificates.CaFile()}
                                          : std::vector<std::string>{});
        ASSERT_TRUE(m_client->Connect());
        // Waits for either outcome and asserts neither; callers check IsConnected or Error. On a
        // timeout the server's log is printed.
        ASSERT_TRUE(WaitUntil(
            [this] { return m_client->IsConnected() || m_session.Last(Delivery::Connection); },
            kWaitMs))
            << m_server->Log();
    }

    // Returns a pointer into m_session.deliveries, so it is only good until the next clear in
    // ConnectTls.
    const ConnectionError* Error() const {
        const Delivery* d = m_session.Last(Delivery::Connection);
        return d ? &d->connection : nullptr;
    }

    TestCertificates m_certificates;
    std::unique_ptr<NgircdProcess> m_server;
    testsupport::RecordingSession m_session;
    // Declared last, so the client is destroyed before the session it was given, even when
    // TearDown's reset did not run.
    std::unique_ptr<CIrcClient> m_client;
};

TEST_F(TlsTest, VerifiedConnectCarriesJapaneseBothWays) {
    ASSERT_NO_FATAL_FAILURE(StartServer(m_certificates.Localhost()));
    ASSERT_NO_FATAL_FAILURE(ConnectTls("localhost", true));
    ASSERT_TRUE(m_client->IsConnected()) << (Error() ? Error()->text : "");
    EXPECT_EQ(m_client->LastCertificateFingerprint(),
              OpensslFingerprint(m_certificates.Localhost().certFile));

    // Bob, on the plain port, talks to the client in private.
    RawPeer bob;
    ASSERT_TRUE(bob.Connect(m_server->Port()));
    bob.Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
    ASSERT_TRUE(bob.TakeLine(Containing(" 001 bob ")));
    const char* const texts[] = {"日本語のテストです。", "表示・ソフト・能力"};
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        // Bob sends and expects ISO-2022-JP on the wire, while the client hands its own text in
        // and out.
        const std::optional<std::string> jis = testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8);
        const std::optional<std::string> sjis = std::string(utf8); // the program's own text
        ASSERT_TRUE(jis && sjis);
        m_session.deliveries.clear();
        bob.Send("PRIVMSG zephtal :" + *jis + "\r\n");
        ASSERT_TRUE(WaitUntil(
            [&] {
                // Only the first private message from bob decides: if its text differs, this
                // returns false and the wait fails by timing out.
                for (const Delivery& d : m_session.deliveries)
                    if (d.record.type == msgPrivate && d.record.nick == "bob")
                        return d.record.text == *sjis;
                return false;
            },
            kWaitMs));
        EXPECT_GT(m_client->SendMessage("bob", *sjis), 0);
        const std::optional<std::string> line = bob.TakeLine(Containing(" PRIVMSG bob "));
        ASSERT_TRUE(line);
        // Compared from " PRIVMSG " onward, so the sender prefix the server puts in front of the
        // line does not matter.
        EXPECT_EQ(line->substr(line->find(" PRIVMSG ")), " PRIVMSG bob :" + *jis + "\r\n");
    }
}

// Every certificate that does not verify ends the attempt with its reason and fingerprint; the
// one the user trusts is let through, and only that one.
TEST_F(TlsTest, CertificatesThatDoNotVerify) {
    struct Case {
        const char* name;
        // Member-function pointers into TestCertificates, called on m_certificates for each case.
        TestCertificates::Pair (TestCertificates::*served)() const;
        const char* host;
        bool trustCa;
        // The certificate whose fingerprint the user trusts, if any.
        TestCertificates::Pair (TestCertificates::*trusted)() const;
        int error; // 0: connects
        const char* reason;
    };
    const Case cases[] = {
        {"wrong host name", &TestCertificates::OtherHost, "127.0.0.1", true, nullptr,
         kErrorCertificateHostName, "証明書のホスト名が接続先と一致しません。"},
        {"expired", &TestCertificates::Expired, "localhost", true, nullptr,
         kErrorCertificateExpired, "証明書の有効期限が切れています"},
        {"unknown issuer", &TestCertificates::Localhost, "localhost", false, nullptr,
         kErrorCertificateUntrusted, "証明書の発行者が不明です"},
        {"self-signed", &TestCertificates::SelfSigned, "localhost", true, nullptr,
         kErrorCertificateUntrusted, "自己署名"},
        {"self-signed, trusted", &TestCertificates::SelfSigned, "localhost", true,
         &TestCertificates::SelfSigned, 0, ""},
        {"trusted, by address", &TestCertificates::SelfSigned, "127.0.0.1", false,
         &TestCertificates::SelfSigned, 0, ""},
        {"changed certificate", &TestCertificates::OtherSelfSigned, "localhost", true,
         &TestCertificates::SelfSigned, kErrorCertificateUntrusted, "発行者が不明"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestCertificates::Pair served = (m_certificates.*c.served)();
        ASSERT_NO_FATAL_FAILURE(StartServer(served));
        // With no trusted certificate the fingerprint stays empty, which ConnectTls passes to
        // SetTls as it is.
        const std::string trusted =
            c.trusted ? OpensslFingerprint((m_certificates.*c.trusted)().certFile) : "";
        ASSERT_NO_FATAL_FAILURE(ConnectTls(c.host, c.trustCa, trusted));
        // The served certificate's fingerprint must be reported whether the attempt connects or is
        // refused.
        EXPECT_EQ(m_client->LastCertificateFingerprint(), OpensslFingerprint(served.certFile));
        if (c.error == 0) {
            EXPECT_TRUE(m_client->IsConnected()) << (Error() ? Error()->text : "");
            continue;
        }
        ASSERT_TRUE(Error());
        EXPECT_EQ(Error()->number, c.error);
        EXPECT_EQ(Error()->kind, IsCertificateError(c.error)
                                     ? ConnectionError::Kind::Certificate
                                     : ConnectionError::Kind::ConnectFailed);
        const std::string& text = Error()->text;
        // Only a fragment of the reason has to appear, so the rest of the message may change
        // freely.
        EXPECT_NE(text.find(std::string(c.reason)), std::string::npos) << text;
        EXPECT_NE(text.find(OpensslFingerprint(served.certFile)), std::string::npos) << text;
        // Refused means no connection at all: never plain text instead.
        EXPECT_FALSE(m_client->IsOpen());
        // No event delivery was recorded since ConnectTls cleared the deliveries, so nothing
        // arrived over the refused connection.
        EXPECT_EQ(m_session.Last(Delivery::Event), nullptr);
    }
}

} // namespace
