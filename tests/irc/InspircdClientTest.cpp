// The protocol client against Debian's InspIRCd with Atheme services, both started by the test:
// the capabilities it negotiates, SASL PLAIN and EXTERNAL logging in or ending the attempt, and
// what the capabilities change in what it hands on (the time a line was said, our own line as
// the server echoed it, a member's away and host changes), with a raw connection as the other
// member of the channel.
#include "irc/IrcClient.h"

#include "support/EventLoop.h"
#include "support/Inspircd.h"
#include "support/RecordingSession.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Containing;
using testsupport::Delivery;
using testsupport::InspircdProcess;
using testsupport::kWaitMs;
using testsupport::OpensslFingerprint;
using testsupport::RawPeer;
using testsupport::RunFor;
using testsupport::TestCertificates;
using testsupport::WaitUntil;

const std::string kChannel = "#zephtal";

class InspircdClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_certificates = new TestCertificates;
        s_failure = s_certificates->Make();
        if (!s_failure.empty())
            return;
        s_server = new InspircdProcess;
        s_server->SetTls(s_certificates->Localhost());
        InspircdProcess::Account account;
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

    void SetUp() override {
        ASSERT_TRUE(s_failure.empty()) << s_failure;
        // Nicks of their own per test: the server may not have let go of the last test's yet.
        static int serial = 0;
        ++serial;
        m_nick = "zt" + std::to_string(serial);
        m_peerNick = "peer" + std::to_string(serial);
        m_client = std::make_unique<CIrcClient>(&m_session, &m_session);
        m_client->SetUser("zephtal", m_nick);
        m_client->SetRegistrationPause(0);
        // Negotiating and SASL take more lines than the burst: pacing is the scheduler's tests'.
        m_client->SetPacing({5, 0});
        m_client->SetExtraCaFiles({s_certificates->CaFile()});
    }
    void TearDown() override {
        m_client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::string Diagnostics() {
        std::string text = "\n--- peer received:\n" + m_peer.Transcript() + "--- deliveries:\n";
        for (const Delivery& d : m_session.deliveries)
            text += std::to_string(int(d.where)) + " type " + std::to_string(d.record.type) + " " +
                    std::to_string(d.record.replyCode) + " " + d.record.nick + " " + d.record.text +
                    d.connection.text + "\n";
        return text + "--- server log:\n" + s_server->ServerLog() + "--- services:\n" +
               s_server->ServicesLog();
    }

    // Connects and waits until registered or refused; the plain listener unless tls.
    void ConnectClient(bool tls) {
        m_client->SetServer("127.0.0.1", tls ? s_server->TlsPort() : s_server->Port());
        m_client->SetTls(tls);
        ASSERT_TRUE(m_client->Connect());
        ASSERT_TRUE(WaitUntil(
            [this] { return m_client->IsConnected() || m_session.Last(Delivery::Connection); },
            kWaitMs))
            << Diagnostics();
    }

    const Delivery* Find(const std::function<bool(const Delivery&)>& match) const {
        for (const Delivery& d : m_session.deliveries)
            if (match(d))
                return &d;
        return nullptr;
    }
    const Delivery* Await(const std::function<bool(const Delivery&)>& match) const {
        const Delivery* found = nullptr;
        WaitUntil([&] { return (found = Find(match)) != nullptr; }, kWaitMs);
        return found;
    }
    std::size_t CountOf(const std::function<bool(const Delivery&)>& match) const {
        std::size_t n = 0;
        for (const Delivery& d : m_session.deliveries)
            n += match(d);
        return n;
    }

    // The client and the raw peer in the channel, the peer with the capabilities given, the
    // client's conversation registered.
    void JoinClientAndPeer(const std::string& peerCapabilities = {}) {
        ASSERT_NO_FATAL_FAILURE(ConnectClient(false));
        ASSERT_TRUE(m_client->IsConnected()) << Diagnostics();
        ASSERT_TRUE(m_client->Join(kChannel));
        ASSERT_TRUE(Await([](const Delivery& d) {
            return d.where == Delivery::Event && d.record.type == msgOpenChannel &&
                   d.record.channel == kChannel;
        })) << Diagnostics();
        m_conversation.users = {m_nick, m_peerNick};
        m_client->RegisterChannel(&m_conversation);

        ASSERT_TRUE(m_peer.Connect(s_server->Port())) << Diagnostics();
        if (!peerCapabilities.empty())
            m_peer.Send("CAP REQ :" + peerCapabilities + "\r\n");
        m_peer.Send("NICK " + m_peerNick + "\r\nUSER peer 0 * :Peer\r\n");
        if (!peerCapabilities.empty()) {
            ASSERT_TRUE(m_peer.TakeLine(Containing(" ACK :"))) << Diagnostics();
            m_peer.Send("CAP END\r\n");
        }
        ASSERT_TRUE(m_peer.TakeLine(Containing(" 001 " + m_peerNick + " "))) << Diagnostics();
        m_peer.Send("JOIN " + kChannel + "\r\n");
        ASSERT_TRUE(m_peer.TakeLine(Containing(" 366 " + m_peerNick + " "))) << Diagnostics();
        ASSERT_TRUE(Await([this](const Delivery& d) {
            return d.where == Delivery::ChannelEvent && d.record.type == msgJoin &&
                   d.record.nick == m_peerNick;
        })) << Diagnostics();
    }

    // A record about the peer of this type, to the channel's conversation or to the session.
    std::function<bool(const Delivery&)> AboutPeer(int type) const {
        return [this, type](const Delivery& d) {
            return (d.where == Delivery::ChannelEvent || d.where == Delivery::Event) &&
                   d.record.type == type && d.record.nick == m_peerNick;
        };
    }

    static TestCertificates* s_certificates;
    static InspircdProcess* s_server;
    static std::string s_failure;

    std::string m_nick;
    std::string m_peerNick;
    testsupport::RecordingSession m_session;
    testsupport::RecordingConversation m_conversation{&m_session, kChannel};
    RawPeer m_peer;
    std::unique_ptr<CIrcClient> m_client;
};

TestCertificates* InspircdClientTest::s_certificates = nullptr;
InspircdProcess* InspircdClientTest::s_server = nullptr;
std::string InspircdClientTest::s_failure;

// Without SASL: every capability the client uses that the server offers is enabled, SASL is not
// asked for, and registration ends (the server held it until CAP END).
TEST_F(InspircdClientTest, NegotiatesTheCapabilitiesItUses) {
    ASSERT_NO_FATAL_FAILURE(ConnectClient(false));
    ASSERT_TRUE(m_client->IsConnected()) << Diagnostics();
    for (const char* capability :
         {"account-notify", "account-tag", "away-notify", "batch", "cap-notify", "chghost",
          "echo-message", "extended-join", "invite-notify", "message-tags", "multi-prefix",
          "server-time", "userhost-in-names"})
        EXPECT_TRUE(m_client->HasCapability(capability)) << capability;
    EXPECT_FALSE(m_client->HasCapability("sasl"));
    // What the server took is what it answers to: a capability the client never asked for
    // stays off, whatever the server offers.
    EXPECT_FALSE(m_client->HasCapability("inspircd.org/poison"));
}

// PLAIN: the account's password logs in before registration ends (900, 903 handed on, then
// welcomed); a wrong password or an unknown account ends the attempt with the Japanese sentence
// as a refusal, not a lost connection to be retried, and the client stays idle.
TEST_F(InspircdClientTest, SaslPlainLogsInOrEndsTheAttempt) {
    const InspircdProcess::Account& account = s_server->GetAccount();
    struct Case {
        const char* name;
        std::string account;
        std::string password;
        bool tls;
        bool succeeds;
    };
    const Case cases[] = {
        {"over TLS", account.name, account.password, true, true},
        {"over a plain link the user allowed", account.name, account.password, false, true},
        {"a wrong password", account.name, "not-" + account.password, true, false},
        {"an unknown account", "nosuchaccount", account.password, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.deliveries.clear();
        IrcSaslOptions sasl;
        sasl.mechanism = IrcSaslOptions::Mechanism::Plain;
        sasl.account = c.account;
        sasl.password = c.password;
        sasl.plainWithoutTls = !c.tls;
        m_client->SetSasl(sasl);
        ASSERT_NO_FATAL_FAILURE(ConnectClient(c.tls));
        const auto reply = [](int code) {
            return [code](const Delivery& d) {
                return d.where == Delivery::Reply && d.record.replyCode == code;
            };
        };
        if (c.succeeds) {
            EXPECT_TRUE(m_client->IsConnected()) << Diagnostics();
            EXPECT_TRUE(m_client->HasCapability("sasl"));
            EXPECT_TRUE(Find(reply(900))) << Diagnostics();
            EXPECT_TRUE(Find(reply(903))) << Diagnostics();
            m_client->Disconnect();
            ASSERT_TRUE(WaitUntil([this] { return m_client->GetState() == ClientState::Idle; }));
            continue;
        }
        const Delivery* error = m_session.Last(Delivery::Connection);
        ASSERT_TRUE(error) << Diagnostics();
        EXPECT_EQ(error->connection.kind, ConnectionError::Kind::Refused);
        EXPECT_EQ(error->connection.number, kErrorSaslFailed);
        EXPECT_NE(error->connection.text.find("SASL認証に失敗"), std::string::npos)
            << error->connection.text;
        EXPECT_TRUE(Find(reply(904))) << Diagnostics();
        EXPECT_FALSE(Find(reply(900))) << Diagnostics();
        EXPECT_FALSE(Find(reply(1))) << "registered although the login failed";
        EXPECT_EQ(m_client->GetState(), ClientState::Idle);
        // Nothing follows by itself: one refusal, no new connect.
        RunFor(300);
        EXPECT_EQ(m_session.Count(Delivery::Connection), 1u);
        EXPECT_EQ(m_client->GetState(), ClientState::Idle);
    }
}

// EXTERNAL over TLS: the certificate the account lists logs in; another certificate is refused
// as a wrong password is.
TEST_F(InspircdClientTest, SaslExternalLogsInWithTheListedCertificate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The other certificate as a profile names one: certificate and key in one file.
    const std::string unlisted = dir.filePath("unlisted.pem").toStdString();
    {
        QFile out(QString::fromStdString(unlisted));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (const std::string& part :
             {s_certificates->SelfSigned().certFile, s_certificates->SelfSigned().keyFile}) {
            QFile in(QString::fromStdString(part));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
    }
    struct Case {
        const char* name;
        std::string certificate;
        std::string password;
        bool succeeds;
    };
    const Case cases[] = {
        {"the listed certificate", s_certificates->ClientBundle(), "", true},
        {"the listed certificate, its key encrypted", s_certificates->EncryptedClientBundle(),
         TestCertificates::kClientKeyPassword, true},
        {"another certificate", unlisted, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session.deliveries.clear();
        IrcSaslOptions sasl;
        sasl.mechanism = IrcSaslOptions::Mechanism::External;
        m_client->SetSasl(sasl);
        m_client->SetClientCertificate(c.certificate, c.password);
        ASSERT_NO_FATAL_FAILURE(ConnectClient(true));
        if (c.succeeds) {
            EXPECT_TRUE(m_client->IsConnected()) << Diagnostics();
            EXPECT_TRUE(Find([](const Delivery& d) {
                return d.where == Delivery::Reply && d.record.replyCode == 903;
            })) << Diagnostics();
            m_client->Disconnect();
            ASSERT_TRUE(WaitUntil([this] { return m_client->GetState() == ClientState::Idle; }));
            continue;
        }
        const Delivery* error = m_session.Last(Delivery::Connection);
        ASSERT_TRUE(error) << Diagnostics();
        EXPECT_EQ(error->connection.kind, ConnectionError::Kind::Refused);
        EXPECT_EQ(error->connection.number, kErrorSaslFailed);
        EXPECT_EQ(m_client->GetState(), ClientState::Idle);
    }
}

// server-time: a member's line reaches the conversation stamped with the time the server gave
// it, the very time the server put on the same line for its sender (echo-message), to the
// millisecond; and our own line, echoed, carries its time as well.
TEST_F(InspircdClientTest, LinesCarryTheServersTime) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndPeer("server-time echo-message"));
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    m_peer.Send("PRIVMSG " + kChannel + " :stamped\r\n");
    const std::optional<std::string> echoed = m_peer.TakeLine(Containing(" :stamped"));
    ASSERT_TRUE(echoed) << Diagnostics();
    ASSERT_EQ(echoed->rfind("@", 0), 0u) << *echoed;
    const std::size_t at = echoed->find("time=");
    ASSERT_NE(at, std::string::npos) << *echoed;
    const std::int64_t peersTime =
        ParseServerTime(echoed->substr(at + 5, echoed->find_first_of("; ", at) - at - 5));
    ASSERT_GT(peersTime, 0) << *echoed;

    const Delivery* line = Await([this](const Delivery& d) {
        return d.where == Delivery::ChannelEvent && d.record.type == msgPrivmsg &&
               d.record.nick == m_peerNick && d.record.text == "stamped";
    });
    ASSERT_TRUE(line) << Diagnostics();
    EXPECT_EQ(line->record.serverTime, peersTime);
    EXPECT_GE(line->record.serverTime, before - 1000);
    EXPECT_LE(line->record.serverTime, QDateTime::currentMSecsSinceEpoch() + 1000);
}

// echo-message: our line is shown once, when the server sent it back (not when we sent it),
// with its server time, and the member received it.
TEST_F(InspircdClientTest, OurLineIsShownAsTheServerEchoedIt) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndPeer());
    ASSERT_TRUE(m_client->HasCapability("echo-message"));
    const auto own = [this](const Delivery& d) {
        return d.record.type == msgPrivmsg && d.record.nick == m_nick &&
               d.record.text == "こんにちは echo";
    };
    ASSERT_GT(m_client->SendMessage(kChannel, "こんにちは echo"), 0);
    EXPECT_EQ(CountOf(own), 0u) << "shown before the server took it";
    ASSERT_TRUE(m_peer.TakeLine(Containing(" PRIVMSG " + kChannel + " :"))) << Diagnostics();
    const Delivery* shown = Await(own);
    ASSERT_TRUE(shown) << Diagnostics();
    EXPECT_EQ(shown->record.channel, kChannel);
    EXPECT_GT(shown->record.serverTime, 0);
    RunFor(300);
    EXPECT_EQ(CountOf(own), 1u) << Diagnostics();
}

// away-notify: a member going away, with the reason, and coming back reach us as they happen,
// without asking the server.
TEST_F(InspircdClientTest, AMembersAwayIsToldAsItHappens) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndPeer());
    m_peer.Send("AWAY :昼食中\r\n");
    const Delivery* away = Await(
        [this](const Delivery& d) { return AboutPeer(msgAway)(d) && !d.record.text.empty(); });
    ASSERT_TRUE(away) << Diagnostics();
    EXPECT_EQ(away->record.text, "昼食中");
    m_peer.Send("AWAY\r\n");
    ASSERT_TRUE(Await([this](const Delivery& d) {
        return AboutPeer(msgAway)(d) && d.record.text.empty();
    })) << Diagnostics();
}

// chghost: a member's new host (an operator's CHGHOST) arrives as one change, not as a quit
// and a join.
TEST_F(InspircdClientTest, AMembersNewHostIsOneChange) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndPeer());
    m_peer.Send(std::string("OPER ") + InspircdProcess::kOperName + " " +
                InspircdProcess::kOperPassword + "\r\n");
    ASSERT_TRUE(m_peer.TakeLine(Containing(" 381 "))) << Diagnostics();
    m_peer.Send("CHGHOST " + m_peerNick + " moved.zephtal.test\r\n");
    const Delivery* changed = Await(AboutPeer(msgChghost));
    ASSERT_TRUE(changed) << Diagnostics();
    ASSERT_EQ(changed->record.params.size(), 2u);
    EXPECT_EQ(changed->record.params[1], "moved.zephtal.test");
    RunFor(300);
    EXPECT_FALSE(Find(AboutPeer(msgQuit))) << Diagnostics();
}

} // namespace
