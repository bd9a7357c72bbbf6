// Debian's InspIRCd with Atheme services, as the test starts them, spoken to in raw IRC: what a
// new connection is offered, and SASL PLAIN and EXTERNAL answered by the services for the
// account the fixture created, with a right and a wrong secret.
#include "support/Inspircd.h"
#include "support/EventLoop.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::InspircdProcess;
using testsupport::kWaitMs;
using testsupport::OpensslFingerprint;
using testsupport::TestCertificates;
using testsupport::WaitUntil;

// One raw connection, plain or TLS (trusting the test's CA, showing a certificate when given).
class RawClient {
public:
    // Plain TCP on the loopback address: the QSslSocket stays unencrypted unless
    // connectToHostEncrypted is used, and false means no connection within kWaitMs.
    bool Connect(quint16 port) {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost).toString(), port);
        return m_socket.waitForConnected(kWaitMs);
    }
    // setCaCertificates replaces the default CA list, so only the test CA read from caFile is
    // trusted for the server's certificate.
    bool ConnectTls(quint16 port, const std::string& caFile, const TestCertificates::Pair* mine) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
        // A null pair connects without a client certificate, which is the "no certificate"
        // EXTERNAL case.
        if (mine) {
            QFile key(QString::fromStdString(mine->keyFile));
            if (!key.open(QIODevice::ReadOnly))
                return false;
            const QList<QSslCertificate> certificate =
                QSslCertificate::fromPath(QString::fromStdString(mine->certFile));
            // fromPath gives an empty list when the file is missing or holds no PEM certificate,
            // so the connection is abandoned before any handshake.
            if (certificate.isEmpty())
                return false;
            tls.setLocalCertificate(certificate.front());
            // The key is parsed as a PEM elliptic-curve key, the QSslKey default encoding; a key
            // of another algorithm would give a null key.
            tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        }
        m_socket.setSslConfiguration(tls);
        // Connecting by the name localhost makes the handshake check the server certificate
        // against that name.
        m_socket.connectToHostEncrypted("localhost", port);
        // True only once the TLS handshake has finished within kWaitMs.
        return m_socket.waitForEncrypted(kWaitMs);
    }

    void Send(const std::string& line) {
        // Callers pass bare lines and the CRLF is added here; flush starts the write at once
        // instead of waiting for the event loop.
        m_socket.write(QByteArray::fromStdString(line + "\r\n"));
        m_socket.flush();
    }

    // The first line not yet taken that holds one of the parts given, the lines before it
    // taken too; nothing when none came in time.
    std::optional<std::string> Await(const std::vector<std::string>& parts) {
        // Stays empty when WaitUntil times out, which callers test with ASSERT_TRUE.
        std::optional<std::string> found;
        WaitUntil(
            [&] {
                // Every line read is consumed and recorded even when it does not match; lines
                // after a match stay buffered for the next call.
                while (m_socket.canReadLine()) {
                    // trimmed drops the CRLF, so parts are matched against the bare line.
                    const std::string line = m_socket.readLine().trimmed().toStdString();
                    m_transcript += line + "\n";
                    for (const std::string& part : parts)
                        if (line.find(part) != std::string::npos) {
                            found = line;
                            // Returning true ends WaitUntil as soon as any one of the parts is
                            // found.
                            return true;
                        }
                }
                return false;
            },
            kWaitMs);
        return found;
    }

    const std::string& Transcript() const { return m_transcript; }

private:
    QSslSocket m_socket;
    std::string m_transcript;
};

class InspircdTest : public ::testing::Test {
protected:
    // The certificates and the server are started once for the whole suite; a failure is kept in
    // s_failure instead of being asserted, so each test reports it from SetUp.
    static void SetUpTestSuite() {
        s_certificates = new TestCertificates;
        s_failure = s_certificates->Make();
        if (!s_failure.empty())
            return;
        s_server = new InspircdProcess;
        s_server->SetTls(s_certificates->Localhost());
        InspircdProcess::Account account;
        // The account lists the Client certificate's fingerprint, so EXTERNAL succeeds with that
        // pair and fails with SelfSigned.
        account.certificates = {OpensslFingerprint(s_certificates->Client().certFile)};
        s_server->SetAccount(account);
        s_failure = s_server->Start();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
        delete s_certificates;
        s_certificates = nullptr;
    }
    // Stops every test before it touches s_server when suite setup failed.
    void SetUp() override { ASSERT_TRUE(s_failure.empty()) << s_failure; }

    static std::string Diagnostics(const RawClient& client) {
        return "\n--- received:\n" + client.Transcript() + "--- server log:\n" +
               s_server->ServerLog() + "--- services:\n" + s_server->ServicesLog();
    }

    static TestCertificates* s_certificates;
    static InspircdProcess* s_server;
    static std::string s_failure;
};

TestCertificates* InspircdTest::s_certificates = nullptr;
InspircdProcess* InspircdTest::s_server = nullptr;
std::string InspircdTest::s_failure;

// A new connection is offered every capability the client makes use of, SASL with both
// mechanisms it speaks among those the services announced.
TEST_F(InspircdTest, OffersTheCapabilitiesTheClientUses) {
    // A leading space lets each capability be matched whole as " name ", so one capability's name
    // cannot match inside another's.
    const std::string offered = " " + s_server->CapabilityList();
    for (const char* capability :
         {"cap-notify", "server-time", "echo-message", "away-notify", "chghost", "message-tags",
          "batch", "account-tag", "account-notify", "extended-join", "multi-prefix",
          "userhost-in-names", "invite-notify"})
        EXPECT_NE(offered.find(std::string(" ") + capability + " "), std::string::npos)
            << capability << " in" << offered;
    const std::size_t sasl = offered.find(" sasl=");
    ASSERT_NE(sasl, std::string::npos) << offered;
    // The value runs from after " sasl=" to the next space; for " sasl=PLAIN,EXTERNAL x", sasl is
    // 0 and the substring starts at 6.
    const std::string mechanisms = offered.substr(sasl + 6, offered.find(' ', sasl + 1) - sasl - 6);
    // Wrapping the list in commas makes ",PLAIN," match only a whole mechanism.
    EXPECT_NE(("," + mechanisms + ",").find(",PLAIN,"), std::string::npos) << mechanisms;
    EXPECT_NE(("," + mechanisms + ",").find(",EXTERNAL,"), std::string::npos) << mechanisms;
}

// PLAIN on the plain listener: the right password logs the account in (900, 903) before
// registration ends; a wrong one, or another account's name, gets 904 and no login.
TEST_F(InspircdTest, SaslPlainIsAnsweredByTheServices) {
    const InspircdProcess::Account& account = s_server->GetAccount();
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        bool succeeds;
    };
    const Case cases[] = {
        {"the account's password", account.name, account.password, true},
        {"a wrong password", account.name, account.password + "x", false},
        {"no such account", "nobodyhere", account.password, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.Connect(s_server->Port()));
        // CAP LS before NICK and USER holds registration until CAP END, so SASL can finish before
        // 001.
        client.Send("CAP LS 302");
        client.Send("NICK rawsasl");
        client.Send("USER rawsasl 0 * :raw");
        client.Send("CAP REQ :sasl");
        ASSERT_TRUE(client.Await({" ACK :sasl"})) << Diagnostics(client);
        client.Send("AUTHENTICATE PLAIN");
        // Waits for the server's prompt to send the credentials.
        ASSERT_TRUE(client.Await({"AUTHENTICATE"})) << Diagnostics(client);
        // The PLAIN blob is authzid, authcid and password separated by NUL; appending the char
        // '\0' keeps the byte. For user "a" and password "b" the blob is "a\0a\0b", and toBase64
        // makes it "YQBhAGI=".
        const std::string plain = c.user + '\0' + c.user + '\0' + c.password;
        client.Send("AUTHENTICATE " + QByteArray::fromStdString(plain).toBase64().toStdString());
        const std::optional<std::string> outcome = client.Await({" 903 ", " 904 "});
        ASSERT_TRUE(outcome) << Diagnostics(client);
        EXPECT_EQ(outcome->find(c.succeeds ? " 903 " : " 904 ") != std::string::npos, true)
            << *outcome;
        // The 900 logged-in numeric must be present exactly when the case succeeds.
        EXPECT_EQ(client.Transcript().find(" 900 rawsasl ") != std::string::npos, c.succeeds)
            << Diagnostics(client);
        // Registration is completed on success and on failure alike; 001 shows the server released
        // it.
        client.Send("CAP END");
        ASSERT_TRUE(client.Await({" 001 "})) << Diagnostics(client);
        client.Send("QUIT");
    }
}

// EXTERNAL on the TLS listener: the certificate whose fingerprint the account lists logs it
// in; another certificate, or none, is refused with 904.
TEST_F(InspircdTest, SaslExternalTakesTheListedCertificate) {
    // The pairs are held in locals so the pointers stored in cases stay valid for the loop.
    const TestCertificates::Pair listed = s_certificates->Client();
    const TestCertificates::Pair unlisted = s_certificates->SelfSigned();
    struct Case {
        const char* name;
        const TestCertificates::Pair* certificate;
        bool succeeds;
    };
    const Case cases[] = {
        {"the listed certificate", &listed, true},
        {"another certificate", &unlisted, false},
        {"no certificate", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(
            client.ConnectTls(s_server->TlsPort(), s_certificates->CaFile(), c.certificate));
        // CAP REQ alone, without CAP LS, also holds registration until CAP END.
        client.Send("CAP REQ :sasl");
        client.Send("NICK rawext");
        client.Send("USER rawext 0 * :raw");
        ASSERT_TRUE(client.Await({" ACK :sasl"})) << Diagnostics(client);
        client.Send("AUTHENTICATE EXTERNAL");
        // The server may refuse with 904 at once instead of prompting, so either reply ends the
        // wait.
        const std::optional<std::string> asked = client.Await({"AUTHENTICATE ", " 904 "});
        ASSERT_TRUE(asked) << Diagnostics(client);
        if (asked->find(" 904 ") == std::string::npos)
            client.Send("AUTHENTICATE +");
        const std::optional<std::string> outcome =
            asked->find(" 904 ") != std::string::npos ? asked : client.Await({" 903 ", " 904 "});
        ASSERT_TRUE(outcome) << Diagnostics(client);
        EXPECT_EQ(outcome->find(" 903 ") != std::string::npos, c.succeeds) << *outcome;
        client.Send("CAP END");
        ASSERT_TRUE(client.Await({" 001 "})) << Diagnostics(client);
        client.Send("QUIT");
    }
}

} // namespace
