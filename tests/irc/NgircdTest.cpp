// The protocol client against a real IRC server (Debian's ngircd on loopback), with a second,
// raw connection as the other channel member: registration, Japanese channel messages in both
// directions as ISO-2022-JP on the wire, and the quit reason.
#include "irc/IrcClient.h"

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/IconvOracle.h"
#include "support/RecordingSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Delivery;
using testsupport::WaitUntil;

const char* const kNgircd = "/usr/sbin/ngircd";
constexpr int kWaitMs = 10000;
const std::string kChannel = "#test";
const std::string kNick = "zephtal";

std::function<bool(const std::string&)> Containing(std::string part) {
    return [part = std::move(part)](const std::string& line) {
        return line.find(part) != std::string::npos;
    };
}

// ngircd in the foreground on a loopback port, configured from a temporary folder.
class NgircdProcess {
public:
    ~NgircdProcess() { Stop(); }

    // Empty on success, else why the server did not come up.
    std::string Start() {
        if (!QFileInfo(kNgircd).isExecutable())
            return std::string(kNgircd) + " is missing: install the Debian package ngircd "
                                          "(tools/install-deps.sh lists it)";
        if (!m_dir.isValid())
            return "no temporary folder";
        // Another program may take the free port before ngircd binds it; ngircd then exits.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = testsupport::FreeLoopbackPort();
            if (!WriteConfig())
                return "cannot write the configuration";
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(kNgircd, {"-n", "-f", m_dir.filePath("ngircd.conf")});
            if (!m_process.waitForStarted(kWaitMs))
                return "ngircd did not start: " + m_process.errorString().toStdString();
            WaitUntil([this] { return !IsRunning() || Accepts(); }, kWaitMs);
            if (IsRunning() && Accepts())
                return {};
            Stop();
        }
        return "ngircd did not listen on 127.0.0.1; its output:\n" + Log();
    }

    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
        m_log += m_process.readAll().toStdString();
    }

    quint16 Port() const { return m_port; }
    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    std::string Log() {
        m_log += m_process.readAll().toStdString();
        return m_log;
    }

private:
    bool WriteConfig() {
        // An empty include folder keeps the host's /etc/ngircd snippets out.
        const QString includes = m_dir.filePath("conf.d");
        if (!QDir().mkpath(includes))
            return false;
        std::string text = "[Global]\n"
                           "Name = irc.zephtal.test\n"
                           "Info = Zephtal test server\n"
                           "AdminInfo1 = Zephtal tests\n"
                           "AdminInfo2 = loopback only\n"
                           "AdminEMail = root@localhost\n"
                           "Listen = 127.0.0.1\n"
                           "MotdPhrase = Zephtal test server\n";
        text += "Ports = " + std::to_string(m_port) + "\n";
        // Started as root, ngircd drops to "nobody" by itself; it reads this folder before
        // that and writes nothing afterwards (no PID file, no MOTD file, no chroot). Anyone
        // else keeps their own IDs instead of failing to switch to nobody.
        if (::geteuid() != 0) {
            text += "ServerUID = " + std::to_string(::getuid()) + "\n";
            text += "ServerGID = " + std::to_string(::getgid()) + "\n";
        }
        text += "[Limits]\n"
                // Throttling would stretch the test to seconds per burst.
                "MaxPenaltyTime = 0\n"
                "MaxConnectionsIP = 0\n"
                // After a crashed test run the server does not linger for long.
                "IdleTimeout = 60\n"
                "[Options]\n"
                "DNS = no\n"
                "Ident = no\n"
                "PAM = no\n";
        text += "IncludeDir = " + includes.toStdString() + "\n";
        QFile file(m_dir.filePath("ngircd.conf"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.data(), qint64(text.size())) == qint64(text.size());
    }

    bool Accepts() const {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        const bool connected = probe.waitForConnected(200);
        probe.abort();
        return connected;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    std::string m_log;
};

// The other channel member, speaking raw IRC: sends bytes as given, keeps every line it receives.
class RawPeer {
public:
    RawPeer() {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { OnReadable(); });
    }

    bool Connect(quint16 port) {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return m_socket.waitForConnected(kWaitMs);
    }

    void Send(const std::string& bytes) {
        m_socket.write(bytes.data(), qint64(bytes.size()));
        m_socket.flush();
    }

    // Waits for the first line after those already taken that matches; the lines before it are
    // taken too.
    std::optional<std::string> TakeLine(const std::function<bool(const std::string&)>& match) {
        std::optional<std::string> found;
        WaitUntil(
            [&] {
                for (; m_next < m_lines.size(); ++m_next)
                    if (match(m_lines[m_next])) {
                        found = m_lines[m_next++];
                        return true;
                    }
                return false;
            },
            kWaitMs);
        return found;
    }

    std::string Transcript() const {
        std::string all;
        for (const std::string& line : m_lines)
            all += line;
        return all;
    }

private:
    void OnReadable() {
        const QByteArray bytes = m_socket.readAll();
        m_partial.append(bytes.constData(), std::size_t(bytes.size()));
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, end + 1));
            m_partial.erase(0, end + 1);
        }
    }

    QTcpSocket m_socket;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
};

class NgircdTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = m_server.Start();
        ASSERT_TRUE(failure.empty()) << failure;
        m_client = std::make_unique<CIrcClient>(&m_session, &m_session);
    }

    void TearDown() override {
        m_client.reset();
        // The client's socket goes with deleteLater: let it go before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.Stop();
    }

    std::string Diagnostics() {
        std::string text = "\n--- ngircd output:\n" + m_server.Log() + "--- bob received:\n" +
                           m_bob.Transcript() + "--- alerts:\n";
        for (const std::string& alert : m_session.alerts)
            text += alert + "\n";
        return text;
    }

    // pauseMs < 0 keeps the client's own registration pause.
    void ConnectClient(int pauseMs) {
        m_client->SetServer("127.0.0.1", m_server.Port());
        m_client->SetUser(kNick, kNick);
        if (pauseMs >= 0)
            m_client->SetRegistrationPause(pauseMs);
        ASSERT_TRUE(m_client->Connect());
        ASSERT_TRUE(WaitUntil([this] { return m_client->IsConnected(); }, kWaitMs))
            << Diagnostics();
    }

    const Delivery* Find(const std::function<bool(const Delivery&)>& match) const {
        for (const Delivery& d : m_session.deliveries)
            if (match(d))
                return &d;
        return nullptr;
    }

    std::size_t CountChannelMessages() const {
        std::size_t n = 0;
        for (const Delivery& d : m_session.deliveries)
            n += d.where == Delivery::ChannelEvent && d.record.type == msgPrivmsg;
        return n;
    }

    // The client and bob both in #test, the client's conversation registered.
    void JoinClientAndBob() {
        ASSERT_NO_FATAL_FAILURE(ConnectClient(0));
        ASSERT_TRUE(m_client->Join(kChannel));
        ASSERT_TRUE(WaitUntil(
            [this] {
                return Find([](const Delivery& d) {
                    return d.where == Delivery::Event && d.record.type == msgOpenChannel &&
                           d.record.channel == kChannel;
                });
            },
            kWaitMs))
            << Diagnostics();
        m_client->RegisterChannel(&m_conversation);

        ASSERT_TRUE(m_bob.Connect(m_server.Port())) << Diagnostics();
        m_bob.Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
        ASSERT_TRUE(m_bob.TakeLine(Containing(" 001 bob "))) << Diagnostics();
        m_bob.Send("JOIN " + kChannel + "\r\n");
        ASSERT_TRUE(m_bob.TakeLine(Containing(" 366 bob " + kChannel + " "))) << Diagnostics();
        // Bob's join reaches the client's conversation.
        ASSERT_TRUE(WaitUntil(
            [this] {
                return Find([](const Delivery& d) {
                    return d.where == Delivery::ChannelEvent && d.conversation == kChannel &&
                           d.record.type == msgJoin && d.record.nick == "bob";
                });
            },
            kWaitMs))
            << Diagnostics();
    }

    NgircdProcess m_server;
    testsupport::RecordingSession m_session;
    testsupport::RecordingConversation m_conversation{&m_session, kChannel};
    RawPeer m_bob;
    std::unique_ptr<CIrcClient> m_client;
};

// Registration with the client's own pause between NICK and USER, and the server's record of
// the user as the client's USER line gave it.
TEST_F(NgircdTest, RegistersWithTheDefaultPause) {
    QElapsedTimer timer;
    timer.start();
    ASSERT_NO_FATAL_FAILURE(ConnectClient(-1));
    // Registration completes only once the user line, sent after the full pause, is in.
    EXPECT_GE(timer.elapsed(), CIrcClient::kRegistrationPauseMs);
    EXPECT_FALSE(m_client->IsNickInUse());

    m_client->Whois(kNick);
    const Delivery* reply = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            reply = Find([](const Delivery& d) {
                return d.where == Delivery::Reply && d.record.replyCode == 311;
            });
            return reply != nullptr;
        },
        kWaitMs))
        << Diagnostics();
    const CIrcMessage& whois = reply->record;
    EXPECT_EQ(whois.targetNick, kNick);
    // Without ident, ngircd marks the user name with "~".
    EXPECT_EQ(whois.userName, "~" + kNick);
    EXPECT_EQ(whois.text, kNick + " " + kNick); // the real name
    EXPECT_TRUE(m_session.alerts.empty());
}

// Each text crosses the server both ways: bob's ISO-2022-JP arrives at the client's
// conversation as Shift_JIS, and the client's Shift_JIS reaches bob as exactly the
// ISO-2022-JP iconv makes of it.
TEST_F(NgircdTest, JapaneseChannelMessagesCrossAsIso2022Jp) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());

    const char* const texts[] = {
        "日本語のテストです。",
        // Shift_JIS second bytes 0x5C ("\") in 表, ソ and 能.
        "表示・ソフト・能力",
        "IRC で「こんにちは」と言う！ OK?",
        "ＡＢＣ１２３（全角）：ｘｙｚ、カタカナー",
        "会議は 12:30 から #test で",
    };
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        const std::optional<std::string> jis = testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8);
        const std::optional<std::string> sjis = testsupport::Iconv("CP932", "UTF-8", utf8);
        ASSERT_TRUE(jis && sjis);

        const std::size_t before = CountChannelMessages();
        m_bob.Send("PRIVMSG " + kChannel + " :" + *jis + "\r\n");
        ASSERT_TRUE(WaitUntil([&] { return CountChannelMessages() > before; }, kWaitMs))
            << Diagnostics();
        const Delivery& received = *m_session.Last(Delivery::ChannelEvent);
        EXPECT_EQ(received.conversation, kChannel);
        EXPECT_EQ(received.record.type, msgPrivmsg);
        EXPECT_EQ(received.record.channel, kChannel);
        EXPECT_EQ(received.record.nick, "bob");
        EXPECT_EQ(received.record.text, *sjis);

        EXPECT_GT(m_client->SendMessage(kChannel, *sjis), 0);
        const std::optional<std::string> line = m_bob.TakeLine(Containing(" PRIVMSG "));
        ASSERT_TRUE(line) << Diagnostics();
        EXPECT_EQ(line->rfind(":" + kNick + "!", 0), 0u) << *line;
        const std::size_t command = line->find(" PRIVMSG ");
        EXPECT_EQ(line->substr(command), " PRIVMSG " + kChannel + " :" + *jis + "\r\n");
    }
    EXPECT_TRUE(m_session.alerts.empty());
}

TEST_F(NgircdTest, QuitReasonReachesTheChannel) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());

    ASSERT_TRUE(m_client->Disconnect("bye"));
    EXPECT_FALSE(m_client->IsConnected());
    const std::optional<std::string> line = m_bob.TakeLine(Containing(" QUIT "));
    ASSERT_TRUE(line) << Diagnostics();
    EXPECT_EQ(line->rfind(":" + kNick + "!", 0), 0u) << *line;
    // ngircd puts a user's own reason in quotes.
    EXPECT_EQ(line->substr(line->find(" QUIT ")), " QUIT :\"bye\"\r\n");
}

} // namespace
